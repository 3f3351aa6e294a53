// The drive's state follows the end of the daemon serving its mounted
// folder as it happens: DriveModel against a scripted stand-in for
// olto-drive, whose workspace's "daemon.lock" names a real process here.

#include "model/drive/drive_model.hpp"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using namespace std::chrono_literals;
using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::overviewJson;
using testing::ScriptedProgram;

class DaemonEndWatchTest : public QObject {
  Q_OBJECT

 private slots:
  void aMountedDrivesDaemonEndingRefreshesTheOverviewAtOnce() {
    QTemporaryDir directory;
    ScriptedProgram program;
    program.answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    QProcess daemon;
    daemon.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(daemon.waitForStarted());
    const QString workspace = directory.filePath(QStringLiteral("workspace"));
    QVERIFY(QDir().mkpath(workspace));
    QFile lock(QDir(workspace).filePath(QStringLiteral("daemon.lock")));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(daemon.processId()) + "\n");
    lock.close();

    DriveSetup setup;
    const QString path = program.path();
    setup.session.locateProgram = [path] { return path; };
    setup.drive.settingsFile = directory.filePath(QStringLiteral("settings.ini"));
    setup.drive.home = QStringLiteral("/home/ann");
    setup.drive.environment = QProcessEnvironment();
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace);
    // No timed refresh comes within the test.
    setup.drive.refreshInterval = 1h;
    DriveUnderTest model(std::move(setup));
    model.drive.refresh();
    QTRY_VERIFY(model.drive.loaded());
    QTRY_VERIFY(model.session.idle());
    const qsizetype before = program.callsOf(QStringLiteral("overview"));

    daemon.kill();
    QTRY_VERIFY_WITH_TIMEOUT(program.callsOf(QStringLiteral("overview")) > before, 10000);
    daemon.waitForFinished();
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::DaemonEndWatchTest)
#include "daemon_end_watch_test.moc"
