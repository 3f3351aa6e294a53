/*
 * Opens a path only if it is a directory now; a refused path returns false without calling
 * `failed`.
 */
#include "platform/folder_opener.hpp"

#include <QFileInfo>
#include <QUrl>

#include "platform/desktop_opener.hpp"

namespace olto_app::platform {

bool openFolder(const QString& path, std::function<void()> failed) {
  if (!QFileInfo(path).isDir()) {
    return false;
  }
  openWithDesktop(QUrl::fromLocalFile(path), std::move(failed));
  return true;
}

}  // namespace olto_app::platform
