#include "bridge/command_runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

namespace olto_app::bridge {

namespace {

constexpr std::chrono::milliseconds kKillGrace{2000};
// A log of the last 30 revisions is some 1.5 MB: with a pipe this large the
// program writes it whole while the window thread is busy drawing, instead
// of stopping each 64 KiB until the thread reads.
constexpr int kOutputPipeBytes = 1 << 20;

QString standardErrorText(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    return QStringLiteral("The command failed");
  }
  return text;
}

// The command word and the word after it, past the global options.
QStringList commandWords(const QStringList& arguments) {
  qsizetype i = 0;
  while (i < arguments.size() && arguments[i] == QStringLiteral("--workspace")) {
    i += 2;
  }
  return arguments.mid(i, 2);
}

QString durationText(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  if (seconds >= 60 && seconds % 60 == 0) {
    return seconds == 60 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(seconds / 60);
  }
  return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

QString timeLimitText(const QStringList& arguments, std::chrono::milliseconds limit) {
  QStringList named = commandWords(arguments);
  named.removeIf([](const QString& word) { return word.startsWith(QLatin1Char('-')); });
  return QStringLiteral("Olto Drive’s helper did not finish “%1” within %2 and was stopped")
      .arg(named.join(QLatin1Char(' ')), durationText(limit));
}

}  // namespace

bool isLongRunningCommand(const QStringList& arguments) {
  // Commands that copy or rewrite a workspace's content, or wait on the network.
  static const QStringList longCommands = {
      QStringLiteral("setup"),  QStringLiteral("mount"),   QStringLiteral("speed"),    QStringLiteral("sync"),
      QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("export"),   QStringLiteral("import"),
      QStringLiteral("cloud"),  QStringLiteral("hosted"),  QStringLiteral("recover"),  QStringLiteral("checkout"),
      QStringLiteral("undo"),   QStringLiteral("resolve"),
  };
  const QStringList words = commandWords(arguments);
  if (words.isEmpty()) {
    return false;
  }
  const QString& command = words[0];
  const QString next = words.value(1);
  // A device sign-in waits for the user's approval in the browser.
  if (command == QStringLiteral("account")) {
    return next == QStringLiteral("finish");
  }
  // A fork copies a whole workspace.
  if (command == QStringLiteral("boxes")) {
    return next == QStringLiteral("fork");
  }
  // A diagnostics bundle reads every revision.
  if (command == QStringLiteral("doctor")) {
    return arguments.contains(QStringLiteral("--bundle"));
  }
  return longCommands.contains(command);
}

QProcessEnvironment childEnvironment(const QProcessEnvironment& environment) {
  QProcessEnvironment scrubbed = environment;
  for (const QString& name : environment.keys()) {
    if (name.startsWith(QStringLiteral("OLTO_DRIVE_R2_"))) {
      scrubbed.remove(name);
    }
  }
  return scrubbed;
}

CommandRunner::CommandRunner(Locator locator, CommandTimeLimits limits, QObject* parent)
    : QObject(parent), locator_(std::move(locator)), limits_(limits) {}

CommandRunner::~CommandRunner() {
  for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
  }
}

QProcess* CommandRunner::run(const QStringList& arguments, const std::optional<QByteArray>& input, QObject* context,
                        Done done) {
  QPointer<QObject> guard(context);
  auto deliver = [guard, done = std::move(done)](CommandOutcome outcome) {
    if (guard) {
      done(std::move(outcome));
    }
  };
  const QString program = locator_();
  if (program.isEmpty()) {
    const CommandOutcome missing{false, {}, QStringLiteral("Olto Drive’s helper is missing. Reinstall the app to restore it")};
    QTimer::singleShot(0, this, [deliver, missing] { deliver(missing); });
    return nullptr;
  }

  auto* process = new QProcess(this);
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessEnvironment(childEnvironment(QProcessEnvironment::systemEnvironment()));
  if (!input) {
    process->setStandardInputFile(QProcess::nullDevice());
  }
  // In the child before it runs the program; a refused size leaves the default.
  process->setChildProcessModifier([] { fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kOutputPipeBytes); });

  const auto limit = isLongRunningCommand(arguments) ? limits_.long_running : limits_.ordinary;
  auto* deadline = new QTimer(process);
  deadline->setSingleShot(true);
  auto timedOut = std::make_shared<bool>(false);
  connect(deadline, &QTimer::timeout, process, [process, timedOut] {
    *timedOut = true;
    process->terminate();
    QTimer::singleShot(kKillGrace, process, [process] { process->kill(); });
  });

  if (input) {
    connect(process, &QProcess::started, process, [process, bytes = *input] {
      process->write(bytes);
      process->closeWriteChannel();
    });
  }
  connect(process, &QProcess::errorOccurred, this, [process, deliver](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) {
      return;
    }
    deliver({false, {}, process->errorString()});
    process->deleteLater();
  });
  // The output is taken a piece at a time while the program runs, rather
  // than copied out whole (a fresh buffer of its size) after it ends.
  auto output = std::make_shared<QByteArray>();
  connect(process, &QProcess::readyReadStandardOutput, process,
          [process, output] { output->append(process->readAllStandardOutput()); });
  connect(process, &QProcess::finished, this,
          [process, deadline, deliver, timedOut, limit, arguments, output](int exitCode, QProcess::ExitStatus status) {
            deadline->stop();
            CommandOutcome outcome;
            output->append(process->readAllStandardOutput());
            outcome.output = std::move(*output);
            const QByteArray standardError = process->readAllStandardError();
            if (*timedOut) {
              outcome.error = timeLimitText(arguments, limit);
            } else if (status != QProcess::NormalExit || exitCode != 0) {
              outcome.error = standardErrorText(standardError);
            } else {
              outcome.succeeded = true;
            }
            process->deleteLater();
            deliver(std::move(outcome));
          });
  process->start();
  deadline->start(limit);
  return process;
}

}  // namespace olto_app::bridge
