// The frame report the benchmarks time the app by, on a real X server with
// the real olto-drive: the activity sheet's report comes with the frame after
// its listing also when the listing changes nothing on the sheet's screen.

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "model/history/history_model.hpp"
#include "qml/frame_report.hpp"
#include "support/private_home.hpp"

namespace olto_app {

class FrameReportTest : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  QString workspace_;

  bool run(const QStringList& arguments, const QByteArray& input = {}) const {
    QProcess process;
    process.start(QStringLiteral(OLTO_DRIVE_BINARY), QStringList{QStringLiteral("--workspace"), workspace_} + arguments);
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }

  // Shows `window` and waits for its first frame.
  static bool drawn(QQuickWindow& window) {
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.resize(200, 120);
    window.show();
    return swapped.wait(30000) || !swapped.isEmpty();
  }

 private slots:
  void initTestCase() {
    QVERIFY(!testing::enterPrivateHome(root_).isEmpty());
    workspace_ = root_.filePath(QStringLiteral("workspace"));
    QVERIFY(run({QStringLiteral("init")}));
    QVERIFY(run({QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")},
                "local owner credential\n"));
    QVERIFY(run({QStringLiteral("mkdir"), QStringLiteral("docs")}));
  }

  void cleanupTestCase() { run({QStringLiteral("shutdown")}); }

  void theActivityFrameFollowsAListingThatChangesNothingOnScreen() {
    testing::DriveSetup setup = testing::realDriveOptions(root_, QDir::homePath());
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace_);
    testing::DriveUnderTest drive(std::move(setup));
    HistoryModel history(drive.session, drive.sheets, drive.drive, HistoryModelOptions{});
    QQuickWindow main;
    // A sheet whose screen shows nothing of the listing: no listing redraws it.
    QQuickWindow sheet;
    sheet.setTransientParent(&main);
    QStringList reported;
    reportFrames(main, drive.drive, drive.sheets, history, [&reported](const char* line) { reported.append(line); });
    QVERIFY(drawn(main));
    QVERIFY(drawn(sheet));

    QSignalSpy listed(&history, &HistoryModel::revisionsListed);
    drive.sheets.setActiveSheet(QStringLiteral("activity"));
    QVERIFY(listed.wait(60000) || !listed.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reported.contains(QStringLiteral("frame activity")), 30000);
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::FrameReportTest)

#include "frame_report_test.moc"
