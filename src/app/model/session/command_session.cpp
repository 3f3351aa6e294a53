/*
 * Runs olto-drive commands through one runner and keeps what the user sees of them: a busy text
 * and a notice. The busy text doubles as the lock: both perform overloads take it through
 * beginAction and give it back in the runner's callback, while run and the background calls go
 * past it. Each notice takes a number from a counter, by which its timer later knows whether it is
 * still the current one.
 */
#include "model/session/command_session.hpp"

#include <utility>

#include <QPointer>
#include <QTimer>

#include "records/text_envelope.hpp"
#include "text/friendly.hpp"

namespace olto_app {

CommandSession::CommandSession(CommandSessionOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      runner_(new bridge::CommandRunner(options_.locateProgram, options_.timeLimits, this)) {}

// The text must not be empty: an empty one returns true but leaves the session idle, so a second
// action could start beside the first.
bool CommandSession::beginAction(const QString& busyText) {
  if (!busy_.isEmpty()) {
    return false;
  }
  setBusy(busyText);
  return true;
}

void CommandSession::endAction() { setBusy({}); }

void CommandSession::setBusy(const QString& busy) {
  if (busy_ == busy) {
    return;
  }
  busy_ = busy;
  emit busyChanged();
}

bool CommandSession::perform(const QString& busyText, const QStringList& arguments, const std::optional<QString>& done,
                             const std::function<void(const bridge::CommandOutcome&)>& settled) {
  if (!beginAction(busyText)) {
    return false;
  }
  // `settled` runs first, while the session is still busy, and a notice it shows is replaced by
  // one shown here. A given `done` wins over the command's own text reply; a success with neither
  // shows nothing. Busy is cleared before actionSettled, so a slot of that signal can begin the
  // next action.
  runner_->run(arguments, std::nullopt, this, [this, done, settled](const bridge::CommandOutcome& outcome) {
    if (settled) {
      settled(outcome);
    }
    if (!outcome.succeeded) {
      show(friendly(outcome.error), true);
    } else if (done) {
      show(*done, false);
    } else if (const auto reply = records::textReply(outcome.output.toStdString())) {
      show(QString::fromStdString(*reply), false);
    }
    setBusy({});
    emit actionSettled();
  });
  return true;
}

bool CommandSession::perform(const QString& busyText, const QStringList& arguments, QObject* context,
                             Finished finished) {
  if (!beginAction(busyText)) {
    return false;
  }
  // The runner gets the session as its context, not the caller's object, so busy is cleared even
  // when `context` has been destroyed. `finished` is then skipped, as it is for a null `context`.
  QPointer<QObject> guard(context);
  runner_->run(arguments, std::nullopt, this, [this, guard, finished](const bridge::CommandOutcome& outcome) {
    if (guard) {
      finished(outcome);
    }
    setBusy({});
  });
  return true;
}

QProcess* CommandSession::run(const QStringList& arguments, QObject* context, bridge::CommandRunner::Done done,
                              const std::optional<QByteArray>& input) {
  return runner_->run(arguments, input, context, std::move(done));
}

void CommandSession::readInBackground(const QStringList& arguments, QObject* context,
                                      bridge::BackgroundCommands::Reader reader) {
  background().read(arguments, context, std::move(reader));
}

void CommandSession::workInBackground(QObject* context, bridge::BackgroundCommands::Work work) {
  background().work(context, std::move(work));
}

bridge::BackgroundCommands& CommandSession::background() {
  if (background_ == nullptr) {
    background_ = new bridge::BackgroundCommands(options_.locateProgram, options_.timeLimits, this);
  }
  return *background_;
}

QString CommandSession::friendly(const QString& error) {
  return QString::fromStdString(text::friendly(error.toStdString()));
}

void CommandSession::show(const QString& text, bool error) {
  // With the default times, an error shown at 0 s as number 1 and an information shown at 10 s as
  // number 2: the first timer fires at 12 s, finds 2, and leaves the newer notice until its own
  // timer at 15 s.
  const quint64 token = ++noticeToken_;
  notice_ = text;
  noticeIsError_ = error;
  emit noticeChanged();
  QTimer::singleShot(error ? options_.errorNotice : options_.informationNotice, this, [this, token] {
    if (token == noticeToken_) {
      notice_.clear();
      emit noticeChanged();
    }
  });
}

void CommandSession::dismissNotice() {
  // Makes the pending timer's number stale, so it does not signal a second change for a notice
  // already gone.
  ++noticeToken_;
  notice_.clear();
  emit noticeChanged();
}

void CommandSession::copyString(const QString& text, const QString& label, bool error) {
  if (options_.copyText) {
    options_.copyText(text);
  }
  show(label, error);
}

}  // namespace olto_app
