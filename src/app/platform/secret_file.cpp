/*
 * Replaces a file with secret bytes by way of a hidden temporary file beside it, so that the
 * target's name leads to the old content or to the whole new one. The bytes are written, flushed
 * and closed before the rename, which is what puts them under the real name. A failure up to and
 * including the rename removes the temporary; an empty optional means success.
 */
#include "platform/secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>

namespace olto_app::platform {

namespace {

QString systemError(const QString& what, int error) {
  return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int descriptor, const QByteArray& content) {
  qsizetype written = 0;
  // write may take fewer bytes than asked: if 4 of 10 go first, the next call starts at offset 4
  // and asks for 6. Empty content skips the loop and succeeds.
  while (written < content.size()) {
    const ssize_t step = ::write(descriptor, content.constData() + written, static_cast<size_t>(content.size() - written));
    if (step < 0 && errno == EINTR) {
      continue;
    }
    if (step <= 0) {
      return false;
    }
    written += step;
  }
  return true;
}

}  // namespace

std::optional<QString> writeSecretFile(const QString& path, const QByteArray& content) {
  const QFileInfo target(path);
  const QByteArray folder = QFile::encodeName(target.absolutePath());
  const QByteArray destination = QFile::encodeName(target.absoluteFilePath());
  // mkstemp creates the file 0600 whatever the umask.
  QByteArray temporary = folder + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
  // The same folder means the same file system, which rename needs. mkostemp writes the chosen
  // name over the Xs in temporary.
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    return systemError(QStringLiteral("Couldn’t create a file in ") + target.absolutePath(), errno);
  }
  const auto fail = [&](const QString& what) {
    const int error = errno;
    ::close(descriptor);
    ::unlink(temporary.constData());
    return systemError(what, error);
  };
  if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
    return fail(QStringLiteral("Couldn’t restrict ") + target.fileName());
  }
  if (!writeAll(descriptor, content) || ::fsync(descriptor) != 0) {
    return fail(QStringLiteral("Couldn’t write ") + target.fileName());
  }
  // close can report a late write error. fail isn't used here, as it would close the descriptor a
  // second time.
  if (::close(descriptor) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    return systemError(QStringLiteral("Couldn’t write ") + target.fileName(), error);
  }
  if (::rename(temporary.constData(), destination.constData()) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    return systemError(QStringLiteral("Couldn’t save ") + target.fileName(), error);
  }
  // The renamed file keeps the temporary's mode; set it once more by name
  // so that the promise holds on any file system.
  if (::chmod(destination.constData(), S_IRUSR | S_IWUSR) != 0) {
    return systemError(QStringLiteral("Couldn’t restrict ") + target.fileName(), errno);
  }
  // Flushing the folder records the rename itself on disk; this is best effort and doesn't change
  // the result.
  const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return std::nullopt;
}

}  // namespace olto_app::platform
