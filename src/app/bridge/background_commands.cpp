/*
 * Passes each job to a worker thread as a queued call and its result back as another. The worker
 * makes a closure from the result, and that closure runs on this object's thread. A command's
 * closure is queued only once the command ends.
 */
#include "bridge/background_commands.hpp"

#include <QPointer>

namespace olto_app::bridge {

BackgroundCommands::BackgroundCommands(CommandRunner::Locator locator, CommandTimeLimits limits, QObject* parent)
    : QObject(parent), runner_(new CommandRunner(std::move(locator), limits)) {
  thread_.setObjectName(QStringLiteral("olto-drive reads"));
  runner_->moveToThread(&thread_);
  thread_.start();
}

BackgroundCommands::~BackgroundCommands() {
  // Deleted on its own thread, at the latest as the thread finishes.
  runner_->deleteLater();
  thread_.quit();
  thread_.wait();
}

void BackgroundCommands::read(const QStringList& arguments, QObject* context, Reader reader) {
  QPointer<QObject> guard(context);
  QMetaObject::invokeMethod(runner_, [this, arguments, guard, reader = std::move(reader)] {
    // The runner is its own context here, so the reader runs even when the caller's context is
    // gone; only the hand-over checks that.
    runner_->run(arguments, std::nullopt, runner_, [this, guard, reader](CommandOutcome outcome) {
      handOver(guard, reader(std::move(outcome)));
    });
  });
}

void BackgroundCommands::work(QObject* context, Work work) {
  QPointer<QObject> guard(context);
  QMetaObject::invokeMethod(runner_, [this, guard, work = std::move(work)] { handOver(guard, work()); });
}

void BackgroundCommands::handOver(const QPointer<QObject>& context, std::function<void()> handOver) {
  // `this` outlives the worker thread, which its destructor ends.
  QMetaObject::invokeMethod(
      this,
      [context, handOver = std::move(handOver)] {
        // Checked on the receiving thread, as the context may have died while the call was queued.
        if (context && handOver) {
          handOver();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace olto_app::bridge
