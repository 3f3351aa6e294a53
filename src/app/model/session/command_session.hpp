#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "bridge/background_commands.hpp"
#include "bridge/command_runner.hpp"
#include "bridge/program_locator.hpp"

namespace olto_app {

struct CommandSessionOptions {
  bridge::CommandRunner::Locator locateProgram = bridge::locateProgram;
  bridge::CommandTimeLimits timeLimits;
  std::chrono::milliseconds informationNotice{5000};
  std::chrono::milliseconds errorNotice{12000};
  // Puts a plain text on the clipboard; unset: copying only says so.
  std::function<void(const QString& text)> copyText;
};

// Where every model runs olto-drive, and what the user sees of it: the one
// user action that runs at a time (its busy text) and the notice that tells
// how an action ended, which clears itself after a while.
class CommandSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
  Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY noticeChanged)

 public:
  explicit CommandSession(CommandSessionOptions options = {}, QObject* parent = nullptr);

  QString busy() const { return busy_; }
  bool idle() const { return busy_.isEmpty(); }
  QString notice() const { return notice_; }
  bool noticeIsError() const { return noticeIsError_; }
  // Counts up with every notice shown or dismissed: a caller that showed
  // one can tell later whether it is still the one on screen.
  quint64 noticeToken() const { return noticeToken_; }

  // Runs one user action: dropped while another runs; shows its busy text,
  // then the done text (or the command's text reply) or the error, and
  // tells actionSettled.
  bool perform(const QString& busyText, const QStringList& arguments, const std::optional<QString>& done,
               const std::function<void(const bridge::CommandOutcome&)>& settled = {});
  // The same guard for an action whose end the caller handles (its notice,
  // what it reloads); busy is cleared once `finished` has run, unless
  // `context` is gone by then.
  using Finished = std::function<void(const bridge::CommandOutcome&)>;
  bool perform(const QString& busyText, const QStringList& arguments, QObject* context, Finished finished);
  // A load or a read: no part in the busy guard, may overlap anything. The
  // child, for a caller that may stop it (see CommandRunner::run).
  QProcess* run(const QStringList& arguments, QObject* context, bridge::CommandRunner::Done done,
                const std::optional<QByteArray>& input = std::nullopt);
  // A load whose output is large, read and made into its result off this
  // thread (see BackgroundCommands); the reader must not touch `context`.
  void readInBackground(const QStringList& arguments, QObject* context, bridge::BackgroundCommands::Reader reader);
  // Work on that same thread, which must not touch `context` either.
  void workInBackground(QObject* context, bridge::BackgroundCommands::Work work);
  // The busy guard alone, for an action that ends later than its command
  // (a reload first): beginAction is false while another runs; endAction
  // clears the busy text.
  bool beginAction(const QString& busyText);
  void endAction();
  void setBusy(const QString& busy);

  // The program's path for this call, or empty when there is none.
  QString programPath() const { return runner_->program(); }
  // The one display line of a failed command's error text.
  static QString friendly(const QString& error);

  Q_INVOKABLE void show(const QString& text, bool error);
  Q_INVOKABLE void dismissNotice();
  // Puts a text on the clipboard and says so with `label`, as an error
  // notice where `error`.
  Q_INVOKABLE void copyString(const QString& text, const QString& label, bool error = false);

 signals:
  void busyChanged();
  void noticeChanged();
  // A user action run by the first perform ended: what it changed is read again.
  void actionSettled();

 private:
  CommandSessionOptions options_;
  bridge::CommandRunner* runner_;
  // Made with the first background read.
  bridge::BackgroundCommands& background();
  bridge::BackgroundCommands* background_ = nullptr;
  QString busy_;
  QString notice_;
  bool noticeIsError_ = false;
  quint64 noticeToken_ = 0;
};

}  // namespace olto_app
