#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include "bridge/command_runner.hpp"

namespace olto_app::bridge {

// Runs olto-drive for reads with a large output on a thread of its own: the
// child's output is drained there while the window thread lays out and draws,
// and what the caller makes of it (parsing, building rows) is made there too.
// Only the finished result crosses back, in the order the commands end.
class BackgroundCommands : public QObject {
  Q_OBJECT

 public:
  // Runs on the worker thread with the command's outcome and returns the
  // step that hands its result over, which runs on the thread that made
  // this object (while the caller's context lives).
  using Reader = std::function<std::function<void()>(CommandOutcome)>;
  // Runs on the worker thread and returns the step that hands its result
  // over, as a Reader does.
  using Work = std::function<std::function<void()>()>;

  BackgroundCommands(CommandRunner::Locator locator, CommandTimeLimits limits, QObject* parent = nullptr);
  // Kills what still runs, as CommandRunner does, and ends the thread.
  ~BackgroundCommands() override;

  // From the thread that made this object, as `context`.
  void read(const QStringList& arguments, QObject* context, Reader reader);
  // Work that need not hold up a result (it waits while the thread reads).
  void work(QObject* context, Work work);

 private:
  // From the worker thread: `handOver` runs here while `context` lives.
  void handOver(const QPointer<QObject>& context, std::function<void()> handOver);

  QThread thread_;
  // Lives on thread_.
  CommandRunner* runner_;
};

}  // namespace olto_app::bridge
