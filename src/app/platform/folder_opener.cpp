#include "platform/folder_opener.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace olto_app::platform {

bool openFolder(const QString& path) {
  if (!QFileInfo(path).isDir()) {
    return false;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace olto_app::platform
