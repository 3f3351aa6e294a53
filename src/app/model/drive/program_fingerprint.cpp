/*
 * Builds a short text from a file's metadata, without reading its content, so that two calls can
 * be compared to notice a replaced file.
 */
#include "model/drive/program_fingerprint.hpp"

#include <sys/stat.h>

#include <QFile>

namespace olto_app {

QString programFingerprint(const QString& path) {
  struct stat status {};
  // stat follows links, so for a linked program the figures are those of the link's target.
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0) {
    return {};
  }
  // A file of 2048 bytes with inode 42, modified at second 1700000000 and nanosecond 5, gives
  // "1700000000.5:2048:42". The nanoseconds are not padded, so compare the text for equality only.
  return QStringLiteral("%1.%2:%3:%4")
      .arg(static_cast<qlonglong>(status.st_mtim.tv_sec))
      .arg(static_cast<qlonglong>(status.st_mtim.tv_nsec))
      .arg(static_cast<qlonglong>(status.st_size))
      .arg(static_cast<qulonglong>(status.st_ino));
}

}  // namespace olto_app
