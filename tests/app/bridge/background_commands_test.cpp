// Reads run off the caller's thread: the child's output is drained and made
// into its result while the caller's thread runs no events, only the result
// reaches the caller's thread, nothing reaches a context that is gone, and
// no child outlives the reads' thread.

#include "bridge/background_commands.hpp"

#include <signal.h>

#include <atomic>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "support/fake_program.hpp"

namespace olto_app::bridge {

class BackgroundCommandsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;

  QString program(const QString& name, const QString& body) {
    return testing::writeFakeProgram(directory_, name, body.toUtf8());
  }

 private slots:
  void readsOffTheCallersThreadWhileItIsBusy() {
    // Four times what a pipe holds, as a large log is.
    const QString flood = program(QStringLiteral("flood"), QStringLiteral("head -c 4194304 /dev/zero | tr '\\0' x"));
    BackgroundCommands reads([flood] { return flood; }, {});
    std::atomic<qsizetype> readBytes = -1;
    std::atomic<bool> readOnCallersThread = true;
    QThread* caller = QThread::currentThread();
    bool handedOver = false;
    bool handedOverOnCallersThread = false;
    reads.read({}, this, [&](const CommandOutcome& outcome) -> std::function<void()> {
      readOnCallersThread = QThread::currentThread() == caller;
      readBytes = outcome.succeeded ? outcome.output.size() : 0;
      return [&, caller] {
        handedOver = true;
        handedOverOnCallersThread = QThread::currentThread() == caller;
      };
    });
    // This thread runs no events until the output is read.
    const QDeadlineTimer deadline(20000);
    while (readBytes < 0 && !deadline.hasExpired()) {
      QThread::msleep(10);
    }
    QCOMPARE(qsizetype(readBytes), qsizetype(4194304));
    QVERIFY(!readOnCallersThread);
    QVERIFY(!handedOver);
    QTRY_VERIFY(handedOver);
    QVERIFY(handedOverOnCallersThread);
  }

  void handsResultsOverInTheOrderTheCommandsEnd() {
    const QString echo = program(QStringLiteral("echo"), QStringLiteral("sleep \"$1\"; printf %s \"$2\""));
    BackgroundCommands reads([echo] { return echo; }, {});
    QStringList handed;
    for (const auto& [pause, name] : {std::pair{"1", "slow"}, std::pair{"0", "quick"}}) {
      reads.read({QString::fromLatin1(pause), QString::fromLatin1(name)}, this,
                 [&handed](const CommandOutcome& outcome) -> std::function<void()> {
                   return [&handed, text = QString::fromUtf8(outcome.output)] { handed.append(text); };
                 });
    }
    QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 2, 20000);
    QCOMPARE(handed, (QStringList{QStringLiteral("quick"), QStringLiteral("slow")}));
  }

  void nothingReachesAContextThatIsGone() {
    const QString quick = program(QStringLiteral("quick"), QStringLiteral("echo done"));
    BackgroundCommands reads([quick] { return quick; }, {});
    auto context = std::make_unique<QObject>();
    std::atomic<bool> read = false;
    bool handedOver = false;
    reads.read({}, context.get(), [&](const CommandOutcome&) -> std::function<void()> {
      read = true;
      return [&handedOver] { handedOver = true; };
    });
    // The result is made, but its context went before it could be handed over.
    const QDeadlineTimer deadline(20000);
    while (!read && !deadline.hasExpired()) {
      QThread::msleep(10);
    }
    QVERIFY(read);
    context.reset();
    QTest::qWait(200);
    QVERIFY(!handedOver);
  }

  // Work without a command: made off the caller's thread, handed over on
  // it, and only to a context that still lives.
  void worksOffTheCallersThread() {
    BackgroundCommands reads([] { return QString(); }, {});
    QThread* caller = QThread::currentThread();
    std::atomic<bool> workedOnCallersThread = true;
    auto context = std::make_unique<QObject>();
    QStringList handed;
    for (QObject* each : {static_cast<QObject*>(this), context.get()}) {
      reads.work(each, [&, each]() -> std::function<void()> {
        workedOnCallersThread = QThread::currentThread() == caller;
        return [&handed, caller, mine = each == this] {
          handed.append(QThread::currentThread() == caller ? (mine ? "kept" : "gone") : "elsewhere");
        };
      });
    }
    context.reset();
    QTRY_COMPARE(handed, QStringList{QStringLiteral("kept")});
    QTest::qWait(100);
    QCOMPARE(handed, QStringList{QStringLiteral("kept")});
    QVERIFY(!workedOnCallersThread);
  }

  void endsItsChildrenWhenItGoesAway() {
    const QString pidFile = directory_.filePath(QStringLiteral("child.pid"));
    const QString hang =
        program(QStringLiteral("hang"), QStringLiteral("echo $$ > '%1'\nexec sleep 60").arg(pidFile));
    auto reads = std::make_unique<BackgroundCommands>([hang] { return hang; }, CommandTimeLimits{});
    bool handedOver = false;
    reads->read({}, this, [&handedOver](const CommandOutcome&) -> std::function<void()> {
      return [&handedOver] { handedOver = true; };
    });
    const auto pid = [&pidFile] {
      QFile file(pidFile);
      return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pid() > 0 && ::kill(pid(), 0) == 0, 10000);
    reads.reset();
    QVERIFY(::kill(pid(), 0) != 0);
    QTest::qWait(100);
    QVERIFY(!handedOver);
  }
};

}  // namespace olto_app::bridge

QTEST_GUILESS_MAIN(olto_app::bridge::BackgroundCommandsTest)
#include "background_commands_test.moc"
