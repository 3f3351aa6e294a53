/*
 * Checks a path inside an exported tree one component at a time and returns the joined path when
 * it ends at a regular file. The text of the path is checked first, then the directories are
 * opened one below the other, and the last entry is examined without being opened. One handle
 * holds the directory reached so far and closes it on each return.
 */
#include "model/history/exported_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>

namespace olto_app {

namespace {

// Closes a directory handle on every way out.
class Handle {
 public:
  explicit Handle(int descriptor) : descriptor_(descriptor) {}
  // Two copies would close the same descriptor twice, and the second close could hit a number
  // already reused.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  int get() const { return descriptor_; }
  void reset(int descriptor) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

// O_NOFOLLOW refuses a link only as the last component of the path given to open, which is why the
// directories are opened one by one and not as one long path.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::optional<QString> exportedRegularFile(const QString& root, const QString& workspacePath) {
  // Splitting keeps empty parts, so "", "/a", "a//b" and "a/" all contain an empty component and
  // are refused.
  const QStringList components = workspacePath.split(u'/');
  for (const QString& component : components) {
    if (component.isEmpty() || component == QStringLiteral(".") || component == QStringLiteral("..")) {
      return std::nullopt;
    }
  }
  Handle directory(::open(QFile::encodeName(root).constData(), kDirectoryFlags));
  if (directory.get() < 0) {
    return std::nullopt;
  }
  // Stops before the last component: for "a/b/c.txt" it opens "a" and then "b", and leaves "c.txt"
  // to the check below. A single name skips the loop.
  for (qsizetype index = 0; index + 1 < components.size(); ++index) {
    const int next = ::openat(directory.get(), QFile::encodeName(components[index]).constData(), kDirectoryFlags);
    if (next < 0) {
      return std::nullopt;
    }
    // The parent may be closed only now, after openat has used it to find the child.
    directory.reset(next);
  }
  struct stat status {};
  // AT_SYMLINK_NOFOLLOW describes a link itself and not its target, so a link as the last entry
  // fails the regular-file test.
  if (::fstatat(directory.get(), QFile::encodeName(components.last()).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return root + u'/' + workspacePath;
}

}  // namespace olto_app
