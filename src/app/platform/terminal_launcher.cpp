#include "platform/terminal_launcher.hpp"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "text/shell_words.hpp"

namespace olto_app::platform {

namespace {

struct Terminal {
  const char* program;
  const char* executeOption;
};

// The Debian alternative first, then common ones.
constexpr Terminal kTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
    {"xfce4-terminal", "-x"},      {"kgx", "--"},            {"xterm", "-e"},
};

constexpr std::chrono::milliseconds kPollInterval{100};

QString shellQuoted(const QString& text) { return QString::fromStdString(text::shellQuote(text.toStdString())); }

// One request: the terminals in turn until one runs the command, which
// first leaves a mark in a private folder.
class TerminalAttempt : public QObject {
 public:
  TerminalAttempt(const QString& commandLine, std::function<void(bool)> opened, std::chrono::milliseconds patience)
      : opened_(std::move(opened)), started_(directory_.filePath(QStringLiteral("started"))) {
    // The mark is made quietly: after a timeout the folder may be gone.
    script_ = QStringLiteral("{ : >") + shellQuoted(started_) + QStringLiteral("; } 2>/dev/null; ") + commandLine;
    connect(&poll_, &QTimer::timeout, this, [this] {
      if (QFileInfo::exists(started_)) finish(true);
    });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { finish(QFileInfo::exists(started_)); });
    poll_.start(kPollInterval);
    deadline_.start(patience);
    if (!directory_.isValid()) {
      finish(false);
      return;
    }
    tryNext();
  }

 private:
  void tryNext() {
    while (next_ < std::size(kTerminals)) {
      const Terminal& terminal = kTerminals[next_++];
      const QString program = QStandardPaths::findExecutable(QString::fromLatin1(terminal.program));
      if (!program.isEmpty()) {
        start(program, QString::fromLatin1(terminal.executeOption));
        return;
      }
    }
    // Nothing left to try: only a terminal still on its way may run it.
    if (running_.isEmpty()) finish(QFileInfo::exists(started_));
  }

  void start(const QString& program, const QString& executeOption) {
    // Not parented: a terminal that runs the command stays open after the
    // answer and after the app, and its process object goes when it ends.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments({executeOption, QStringLiteral("sh"), QStringLiteral("-c"), script_});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    running_.append(process);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
      if (error == QProcess::FailedToStart) ended(process, false);
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
      ended(process, status == QProcess::NormalExit && code == 0);
    });
    process->start();
  }

  void ended(QProcess* process, bool succeeded) {
    running_.removeAll(process);
    process->deleteLater();
    if (done_) return;
    if (QFileInfo::exists(started_)) {
      finish(true);
    } else if (!succeeded) {
      tryNext();
    }
    // A terminal that ended with success handed the command on: wait for it.
  }

  void finish(bool opened) {
    if (done_) return;
    done_ = true;
    poll_.stop();
    deadline_.stop();
    for (QProcess* process : running_) {
      disconnect(process, nullptr, this, nullptr);
      connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    opened_(opened);
    deleteLater();
  }

  std::function<void(bool)> opened_;
  QTemporaryDir directory_;
  QString started_;
  QString script_;
  QTimer poll_;
  QTimer deadline_;
  std::size_t next_ = 0;
  QList<QProcess*> running_;
  bool done_ = false;
};

}  // namespace

void openTerminal(const QString& commandLine, std::function<void(bool opened)> opened,
                  std::chrono::milliseconds patience) {
  new TerminalAttempt(commandLine, std::move(opened), patience);
}

}  // namespace olto_app::platform
