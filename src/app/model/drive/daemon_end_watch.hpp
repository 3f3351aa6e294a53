#pragma once

// The end of the daemon that serves a workspace's mounted drive, seen as it
// happens: its mount dies with it, and the drive's state should change then,
// not at the next timed refresh. The daemon is named by the process id in
// the workspace's "daemon.lock" and held by a pidfd, which becomes readable
// when it ends; nothing is polled.

#include <memory>

#include <QObject>
#include <QSocketNotifier>
#include <QString>

namespace olto_app {

class DaemonEndWatch : public QObject {
  Q_OBJECT

 public:
  explicit DaemonEndWatch(QObject* parent = nullptr) : QObject(parent) {}
  ~DaemonEndWatch() override;

  // Watches the daemon that now holds `workspace` (the one watched already
  // stays watched); nothing when none runs or it cannot be held.
  void watch(const QString& workspace);

 signals:
  void ended();

 private:
  void forget();

  int pidfd_ = -1;
  long long pid_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace olto_app
