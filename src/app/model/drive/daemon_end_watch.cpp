/*
 * Turns the process id in a workspace's lock file into a pidfd with a notifier on it, so that the
 * process's exit reaches the event loop as ended().
 */
#include "model/drive/daemon_end_watch.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace olto_app {

DaemonEndWatch::~DaemonEndWatch() { forget(); }

void DaemonEndWatch::forget() {
  // The notifier goes before the descriptor it watches is closed.
  notifier_.reset();
  if (pidfd_ >= 0) {
    ::close(pidfd_);
  }
  pidfd_ = -1;
  pid_ = 0;
}

void DaemonEndWatch::watch(const QString& workspace) {
  QFile lock(QDir(workspace).filePath(QStringLiteral("daemon.lock")));
  if (!lock.open(QIODevice::ReadOnly)) {
    return;
  }
  bool read = false;
  const long long pid = QString::fromLatin1(lock.read(32)).trimmed().toLongLong(&read);
  // Text that is no positive number leaves the present watch as it was, and so does the pid
  // already held.
  if (!read || pid <= 0 || (pid == pid_ && pidfd_ >= 0)) {
    return;
  }
  forget();
  // Through syscall(): this C library's <sys/pidfd.h> misses its C linkage.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (pidfd < 0) {
    return;
  }
  pidfd_ = pidfd;
  pid_ = pid;
  notifier_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    forget();
    emit ended();
  });
}

}  // namespace olto_app
