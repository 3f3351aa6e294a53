#include "bridge/command_runner.hpp"

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

namespace olto_app::bridge {

namespace {

constexpr std::chrono::milliseconds kKillGrace{2000};

QString standardErrorText(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    return QStringLiteral("The command failed");
  }
  return text;
}

QString timeLimitText(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return QStringLiteral("olto-drive did not finish within %1 s and was stopped").arg(seconds);
}

}  // namespace

bool isLongRunningCommand(const QStringList& arguments) {
  static const QStringList longCommands = {
      QStringLiteral("setup"),  QStringLiteral("mount"),   QStringLiteral("speed"),
      QStringLiteral("sync"),   QStringLiteral("backup"),  QStringLiteral("restore"),
      QStringLiteral("export"), QStringLiteral("import"),  QStringLiteral("cloud"),
      QStringLiteral("hosted"), QStringLiteral("recover"), QStringLiteral("checkout"),
  };
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == QStringLiteral("--workspace")) {
      ++i;
      continue;
    }
    // A device sign-in waits for the user's approval in the browser.
    if (arguments[i] == QStringLiteral("account")) {
      return arguments.value(i + 1) == QStringLiteral("finish");
    }
    return longCommands.contains(arguments[i]);
  }
  return false;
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
  auto deliver = [guard, done = std::move(done)](const CommandOutcome& outcome) {
    if (guard) {
      done(outcome);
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
  connect(process, &QProcess::finished, this,
          [process, deadline, deliver, timedOut, limit](int exitCode, QProcess::ExitStatus status) {
            deadline->stop();
            CommandOutcome outcome;
            outcome.output = process->readAllStandardOutput();
            const QByteArray standardError = process->readAllStandardError();
            if (*timedOut) {
              outcome.error = timeLimitText(limit);
            } else if (status != QProcess::NormalExit || exitCode != 0) {
              outcome.error = standardErrorText(standardError);
            } else {
              outcome.succeeded = true;
            }
            process->deleteLater();
            deliver(outcome);
          });
  process->start();
  deadline->start(limit);
  return process;
}

}  // namespace olto_app::bridge
