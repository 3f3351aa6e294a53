// Running olto-drive: the environment handed over, both pipes drained, a
// grandchild holding the pipes, the time limit, and no child outliving the
// runner. Fake programs stand in for the failures that cannot be made real.

#include "bridge/command_runner.hpp"

#include <signal.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "bridge/program_locator.hpp"
#include "support/fake_program.hpp"

namespace olto_app::bridge {

namespace {

using namespace std::chrono_literals;

// Shared by a test and its callback: done tells a result that came from one still at its defaults.
struct Run {
  bool done = false;
  CommandOutcome outcome;
};

// Signal 0 delivers nothing and only asks whether the process exists. A child that ended but was
// not yet waited for still counts as existing, so the runner has to reap it as well.
bool processAlive(const QString& pidFile) {
  QFile file(pidFile);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  const int pid = file.readAll().trimmed().toInt();
  // The file may exist before the shell has written to it, which reads as 0; kill would take 0 to
  // mean this test's own process group and succeed.
  return pid > 0 && ::kill(pid, 0) == 0;
}

}  // namespace

// Each case runs a small shell script in place of the helper and looks at the outcome, or calls
// the lookup functions directly. Results arrive through the event loop, so a case has to wait with
// events running before it looks.
class CommandRunnerTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;

  // Returns at once, with the command possibly still running. The callback holds its own share of
  // the Run, so it stays valid even if the test returns early.
  std::shared_ptr<Run> start(CommandRunner& runner, const QStringList& arguments = {},
                             const std::optional<QByteArray>& input = std::nullopt) {
    auto run = std::make_shared<Run>();
    runner.run(arguments, input, this, [run](const CommandOutcome& outcome) {
      run->done = true;
      run->outcome = outcome;
    });
    return run;
  }

  // Runs one script to its end with a runner of its own, which is gone again when this returns.
  CommandOutcome runToEnd(const QByteArray& body, const std::optional<QByteArray>& input = std::nullopt,
                          CommandTimeLimits limits = {}, const QStringList& arguments = {}) {
    const QString program = testing::writeFakeProgram(directory_, QStringLiteral("program"), body);
    CommandRunner runner([program] { return program; }, limits);
    const auto run = start(runner, arguments, input);
    // Only warns when 20 seconds pass; the default outcome then goes back, for the caller's checks
    // to judge.
    if (!QTest::qWaitFor([&] { return run->done; }, 20000)) {
      qWarning("the command did not end");
    }
    return run->outcome;
  }

 private slots:
  void handsTheEnvironmentOnWithoutObjectStoreCredentials() {
    // Set in this process, because the child's environment is derived from it.
    qputenv("OLTO_DRIVE_R2_SECRET_ACCESS_KEY", "secret");
    qputenv("OLTO_DRIVE_R2_ACCESS_KEY_ID", "id");
    qputenv("OLTO_DRIVE_ID", "kept");
    const CommandOutcome outcome = runToEnd("env");
    // Removed before the checks, as a failing QVERIFY returns from the function at once.
    qunsetenv("OLTO_DRIVE_R2_SECRET_ACCESS_KEY");
    qunsetenv("OLTO_DRIVE_R2_ACCESS_KEY_ID");
    QVERIFY(outcome.succeeded);
    // A variable with a shared beginning has to survive, so dropping everything that starts with
    // OLTO_DRIVE_ would fail.
    QVERIFY(outcome.output.contains("OLTO_DRIVE_ID=kept"));
    QVERIFY(!outcome.output.contains("OLTO_DRIVE_R2_"));
  }

  void drainsMoreThanAPipeHoldsOnBothPipes() {
    // A Linux pipe holds 65536 bytes by default, so 300000 on either one blocks the script unless
    // it is read meanwhile. Reading output to its end before touching errors could pass here only
    // by luck of the script's order; the second flood makes sure errors are drained too.
    const CommandOutcome outcome =
        runToEnd("head -c 300000 /dev/zero | tr '\\0' a\nhead -c 300000 /dev/zero | tr '\\0' b >&2");
    QVERIFY(outcome.succeeded);
    QCOMPARE(outcome.output.size(), 300000);
  }

  void givesTheChildAnEndOfInputOrTheOneText() {
    // cat returns only at the end of its input, so "end" appears only if the child's input was
    // closed without any text.
    QCOMPARE(runToEnd("cat; echo end").output, QByteArray("end\n"));
    QCOMPARE(runToEnd("cat", QByteArray("one line\n")).output, QByteArray("one line\n"));
  }

  void endsWhenTheChildExitsEvenIfAGrandchildHoldsThePipes() {
    const QString pidFile = directory_.filePath(QStringLiteral("grandchild.pid"));
    QElapsedTimer clock;
    clock.start();
    // The background sleep inherits both pipes and keeps them open for a minute. Waiting for the
    // pipes to close would run past the 20 seconds allowed, so the child's exit has to settle the
    // outcome, with its output still read in full.
    const CommandOutcome outcome =
        runToEnd(QStringLiteral("sleep 60 & echo $! > '%1'\necho '{\"data\": \"done\"}'").arg(pidFile).toUtf8());
    QVERIFY(outcome.succeeded);
    QCOMPARE(outcome.output, QByteArray("{\"data\": \"done\"}\n"));
    QVERIFY(clock.elapsed() < 30000);
    // Clears away the sleeping process, which could otherwise linger after the test.
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ::kill(file.readAll().trimmed().toInt(), SIGKILL);
  }

  void failsWithTheStandardErrorText() {
    const CommandOutcome outcome = runToEnd("echo 'invalid request: bad thing' >&2; exit 1");
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.error, QStringLiteral("invalid request: bad thing\n"));
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this error text cannot be shown and the
    // general message takes its place.
    QCOMPARE(runToEnd("printf '\\377\\376' >&2; exit 1").error, QStringLiteral("The command failed"));
    // The shell kills itself, which covers an end by signal rather than by exit code.
    QVERIFY(!runToEnd("kill -9 $$").succeeded);
  }

  void stopsACommandPastItsTimeLimit() {
    CommandTimeLimits limits;
    limits.ordinary = 300ms;
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM and a polite
    // request alone cannot stop it.
    const CommandOutcome outcome = runToEnd("trap '' TERM\nexec sleep 60", std::nullopt, limits);
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.error.contains(QStringLiteral("did not finish")), qPrintable(outcome.error));
    // A long command has its own limit, and the text names the helper and the command.
    limits.long_running = 1s;
    // The ordinary limit is still 300 ms, so "1 second" in the message proves that the long one
    // was applied. The message also leaves out the workspace option with its value and everything
    // from "--name" on.
    const CommandOutcome fork =
        runToEnd("trap '' TERM\nexec sleep 60", std::nullopt, limits,
                 {QStringLiteral("--workspace"), QStringLiteral("/w"), QStringLiteral("boxes"), QStringLiteral("fork"),
                  QStringLiteral("--name"), QStringLiteral("copy")});
    QCOMPARE(fork.error, QStringLiteral("Olto Drive’s helper did not finish “boxes fork” within 1 second and was stopped"));
  }

  void givesLongCommandsTheLongLimit() {
    QVERIFY(isLongRunningCommand({QStringLiteral("--workspace"), QStringLiteral("/w"), QStringLiteral("sync")}));
    QVERIFY(isLongRunningCommand({QStringLiteral("speed"), QStringLiteral("--destination"), QStringLiteral("/m")}));
    // Here "sync" is the value of the workspace option and "overview" is the command, so looking
    // for the word anywhere would give the wrong answer.
    QVERIFY(!isLongRunningCommand({QStringLiteral("--workspace"), QStringLiteral("sync"), QStringLiteral("overview")}));
    // The second word decides: finishing is long, while starting is not.
    QVERIFY(isLongRunningCommand({QStringLiteral("account"), QStringLiteral("finish"), QStringLiteral("--interval")}));
    QVERIFY(!isLongRunningCommand({QStringLiteral("account"), QStringLiteral("start")}));
    // Those that copy or rewrite a whole workspace.
    const QString w = QStringLiteral("--workspace");
    QVERIFY(isLongRunningCommand({w, QStringLiteral("/w"), QStringLiteral("boxes"), QStringLiteral("fork")}));
    QVERIFY(!isLongRunningCommand({w, QStringLiteral("/w"), QStringLiteral("boxes"), QStringLiteral("list")}));
    QVERIFY(isLongRunningCommand({w, QStringLiteral("/w"), QStringLiteral("undo"), QStringLiteral("--revision")}));
    QVERIFY(isLongRunningCommand({w, QStringLiteral("/w"), QStringLiteral("resolve")}));
    // For this command it is the option that makes it long; without it, the ordinary limit holds.
    QVERIFY(isLongRunningCommand({w, QStringLiteral("/w"), QStringLiteral("doctor"), QStringLiteral("--bundle")}));
    QVERIFY(!isLongRunningCommand({w, QStringLiteral("/w"), QStringLiteral("doctor")}));
  }

  void endsItsChildrenWhenItGoesAway() {
    const QString pidFile = directory_.filePath(QStringLiteral("child.pid"));
    // exec keeps the shell's process number, so the number written to the file is that of the
    // sleep itself.
    const QString program = testing::writeFakeProgram(directory_, QStringLiteral("hang"),
                                                      QStringLiteral("echo $$ > '%1'\nexec sleep 60").arg(pidFile).toUtf8());
    auto runner = std::make_unique<CommandRunner>([program] { return program; });
    const auto run = start(*runner);
    // The child must be seen running first, or its absence afterwards would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(processAlive(pidFile), 10000);
    runner.reset();
    QVERIFY(!processAlive(pidFile));
    // Destroying the runner must not call back with a result either.
    QVERIFY(!run->done);
  }

  void reportsAMissingProgram() {
    // Even with nothing to start, the callback has to come, carrying a text fit for the user.
    CommandRunner runner([] { return QString(); });
    const auto run = start(runner);
    QTRY_VERIFY(run->done);
    QCOMPARE(run->outcome.error, QStringLiteral("Olto Drive’s helper is missing. Reinstall the app to restore it"));
  }

  void looksForTheProgramInItsPlaces() {
    const QStringList candidates =
        programCandidates(QStringLiteral("/opt/app/bin"), QStringLiteral("/home/ann"), QStringLiteral("/build/olto-drive"));
    // The order is part of the check: places beside the app come first, then the home directory,
    // then the system ones, and the build's own path last.
    QCOMPARE(candidates, (QStringList{QStringLiteral("/opt/app/bin/olto-drive"),
                                      QStringLiteral("/opt/app/libexec/olto-drive/olto-drive"),
                                      QStringLiteral("/home/ann/.local/bin/olto-drive"),
                                      QStringLiteral("/usr/local/bin/olto-drive"), QStringLiteral("/usr/bin/olto-drive"),
                                      QStringLiteral("/build/olto-drive")}));
    const QString notExecutable = directory_.filePath(QStringLiteral("plain"));
    // Creates an empty file without permission to execute, so existing is not enough to be chosen.
    QFile plain(notExecutable);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString executable = testing::writeFakeProgram(directory_, QStringLiteral("runnable"), "true");
    // The first two are passed over, one for being absent and one for not being executable, which
    // leaves the third.
    QCOMPARE(firstExecutable({directory_.filePath(QStringLiteral("absent")), notExecutable, executable}), executable);
  }
};

}  // namespace olto_app::bridge

// Provides the event loop that the callbacks need, without requiring a display.
QTEST_GUILESS_MAIN(olto_app::bridge::CommandRunnerTest)
#include "command_runner_test.moc"
