// The unlock terminal against real child processes: stand-in terminals on a
// PATH of their own that run the command, fail, end at once without running
// it, or hand it to a terminal server and end.

#include "platform/terminal_launcher.hpp"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "support/fake_program.hpp"

namespace olto_app::platform {

using namespace std::chrono_literals;
using testing::writeFakeProgram;

namespace {

// What each stand-in does with its arguments: the execute option, then
// "sh", "-c" and the command.
const QByteArray kRuns = "shift; exec \"$@\"";
const QByteArray kFails = "echo 'cannot open display' >&2; exit 1";
const QByteArray kEndsAtOnce = "exit 0";
const QByteArray kHandsOn = "shift; \"$@\" & exit 0";
// Not a program at all: it cannot be started.
const QByteArray kNoProgram = "no interpreter line";

void installTerminal(const QTemporaryDir& bin, const QString& name, const QByteArray& body) {
  if (body != kNoProgram) {
    writeFakeProgram(bin, name, body);
    return;
  }
  QFile file(bin.filePath(name));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(body);
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

}  // namespace

class TerminalLauncherTest : public QObject {
  Q_OBJECT

 private slots:
  void reportsWhetherTheCommandRanInATerminal() {
    struct Case {
      const char* name;
      QList<std::pair<QString, QByteArray>> terminals;
      bool opened;
      bool ran;
    };
    const QList<Case> cases = {
        {"none installed", {}, false, false},
        {"runs it", {{QStringLiteral("xterm"), kRuns}}, true, true},
        {"the first fails, the next runs it",
         {{QStringLiteral("x-terminal-emulator"), kFails}, {QStringLiteral("xterm"), kRuns}}, true, true},
        {"the first cannot start, the next runs it",
         {{QStringLiteral("gnome-terminal"), kNoProgram}, {QStringLiteral("xterm"), kRuns}},
         true, true},
        {"ends at once without running it", {{QStringLiteral("xterm"), kEndsAtOnce}}, false, false},
        {"every one fails", {{QStringLiteral("konsole"), kFails}, {QStringLiteral("xterm"), kFails}}, false, false},
        {"hands it to its server", {{QStringLiteral("gnome-terminal"), kHandsOn}}, true, true},
    };
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    for (const Case& example : cases) {
      QTemporaryDir bin;
      QTemporaryDir work;
      QVERIFY(QFile::link(QStringLiteral("/bin/sh"), bin.filePath(QStringLiteral("sh"))));
      for (const auto& [name, body] : example.terminals) {
        installTerminal(bin, name, body);
      }
      qputenv("PATH", QFile::encodeName(bin.path()));
      const QString ranMark = work.filePath(QStringLiteral("ran"));
      std::optional<bool> answer;
      openTerminal(QStringLiteral("printf yes > '") + ranMark + u'\'', [&answer](bool opened) { answer = opened; },
                   1500ms);
      QTRY_VERIFY2_WITH_TIMEOUT(answer.has_value(), example.name, 30000);
      QVERIFY2(*answer == example.opened, example.name);
      // The command may still be finishing in a terminal that ran it.
      QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(ranMark) == example.ran, example.name, 30000);
    }
  }
};

}  // namespace olto_app::platform

QTEST_GUILESS_MAIN(olto_app::platform::TerminalLauncherTest)
#include "terminal_launcher_test.moc"
