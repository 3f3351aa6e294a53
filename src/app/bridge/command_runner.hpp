#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace olto_app::bridge {

// What one run of olto-drive gave: its standard output, or the text of its
// failure (its standard error, or the app's own message).
struct CommandOutcome {
  bool succeeded = false;
  QByteArray output;
  QString error;
};

struct CommandTimeLimits {
  std::chrono::milliseconds ordinary{std::chrono::minutes(2)};
  // Commands that move a workspace's whole content or wait on the network.
  std::chrono::milliseconds long_running{std::chrono::minutes(30)};
};

// Whether the command word of an argument vector (after the global options)
// may run for long.
bool isLongRunningCommand(const QStringList& arguments);

// The app's environment without the object-store credentials
// (OLTO_DRIVE_R2_*), which a child is never handed.
QProcessEnvironment childEnvironment(const QProcessEnvironment& environment);

// Runs olto-drive as child processes of the app: standard input closed (or
// fed one text), both output pipes drained while it runs, a time limit after
// which the child is terminated and then killed. Every child still running
// is killed when the runner goes away, so none outlives the app.
class CommandRunner : public QObject {
  Q_OBJECT

 public:
  using Locator = std::function<QString()>;
  // Handed the outcome to keep: its output is not shared, so it can be
  // padded and read where it is.
  using Done = std::function<void(CommandOutcome)>;

  explicit CommandRunner(Locator locator, CommandTimeLimits limits = {}, QObject* parent = nullptr);
  ~CommandRunner() override;

  // Starts the command; `done` runs once on this thread when it ends, unless
  // `context` has been destroyed by then. The child, for a caller that may
  // stop it early (null when there is no program); it is deleted soon after
  // it ends, so hold it in a QPointer.
  QProcess* run(const QStringList& arguments, const std::optional<QByteArray>& input, QObject* context, Done done);

  // The program's path for this call, or empty when there is none.
  QString program() const { return locator_(); }

 private:
  Locator locator_;
  CommandTimeLimits limits_;
};

}  // namespace olto_app::bridge
