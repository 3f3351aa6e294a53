/*
 * Resolves a relative path under a folder by walking it one component at a time and checking each
 * step on disk.
 */
#include "model/agents/memory_file.hpp"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace olto_app {

std::optional<QString> memoryFileIn(const QString& folder, const QString& relative) {
  // Empty when the folder does not exist. Links in the folder's own path are resolved here, so
  // only those below it are refused.
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty() || relative.isEmpty() || relative.startsWith(u'/')) {
    return std::nullopt;
  }
  const QStringList components = relative.split(u'/', Qt::SkipEmptyParts);
  QString path = root;
  struct stat status {};
  for (qsizetype index = 0; index < components.size(); ++index) {
    const QString& component = components[index];
    if (component == QStringLiteral(".") || component == QStringLiteral("..")) {
      return std::nullopt;
    }
    path += u'/' + component;
    // lstat reports a link itself and not its target, so a link fails both type checks below. For
    // "notes/a.md", "notes" must be a directory and "a.md" a regular file.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
      return std::nullopt;
    }
    const bool last = index + 1 == components.size();
    if (last ? !S_ISREG(status.st_mode) : !S_ISDIR(status.st_mode)) {
      return std::nullopt;
    }
  }
  if (components.isEmpty()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace olto_app
