// DriveModel against the real olto-drive built in this tree, in a private
// HOME with the file credential store: first run, setup, the drive button,
// Sync Now, the speed test, a conflict announced once on a fake notification
// server, and a workspace locked under a passphrase. Runs on a private
// session bus (dbus-run-session).

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "model/drive/drive_model.hpp"
#include "platform/desktop_notifier.hpp"
#include "support/fake_notification_server.hpp"
#include "support/real_program.hpp"
#include "support/notice_recorder.hpp"

namespace olto_app {

class DriveModelProgramTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  QString home_;
  QStringList notices_;
  QStringList opened_;
  testing::FakeNotificationServer server_;
  std::unique_ptr<platform::DesktopNotifier> notifier_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  // Runs the program as the test's own hand; its standard output.
  static QByteArray runProgram(const QStringList& arguments, const QByteArray& input = {}) {
    return testing::runRealProgram(arguments, input).output;
  }

  DriveModelOptions options(const QString& settings) {
    DriveModelOptions options;
    options.locateProgram = [] { return program(); };
    options.settingsFile = root_.filePath(settings);
    options.home = home_;
    options.environment = QProcessEnvironment::systemEnvironment();
    options.services.notify = [this](const DesktopNotification& notification) { notifier_->post(notification); };
    options.services.openFolder = [this](const QString& folder) {
      opened_.append(folder);
      return true;
    };
    return options;
  }

  void recordNotices(DriveModel& model) { testing::recordNotices(model, this, notices_); }

  static bool fuseAvailable() {
    return QFileInfo(QStringLiteral("/dev/fuse")).isWritable() &&
           !QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty();
  }

  bool waitIdle(DriveModel& model) {
    return QTest::qWaitFor([&] { return model.busy().isEmpty(); }, 180000);
  }

  // The refresh that follows every action has been applied.
  bool waitRefreshed(DriveModel& model) {
    QSignalSpy applied(&model, &DriveModel::overviewChanged);
    model.refresh();
    return applied.wait(120000);
  }

 private slots:
  void initTestCase() {
    home_ = root_.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home_));
    qputenv("HOME", home_.toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toUtf8());
    qunsetenv("QUENLATCH_WORKSPACE");
    qunsetenv("QUENLATCH_MOUNT_PATH");
    QVERIFY(server_.start());
    notifier_ = std::make_unique<platform::DesktopNotifier>();
  }

  void cleanupTestCase() {
    const QString workspace = home_ + QStringLiteral("/.quenlatch/workspace");
    runProgram({QStringLiteral("--workspace"), workspace, QStringLiteral("unmount"), QStringLiteral("--destination"),
                home_ + QStringLiteral("/OltoDrive")});
    runProgram({QStringLiteral("--workspace"), workspace, QStringLiteral("shutdown")});
    runProgram({QStringLiteral("--workspace"), root_.filePath(QStringLiteral("locked")), QStringLiteral("shutdown")});
  }

  void firstRunMakesTheDriveAndItsButtonMountsAndUnmounts() {
    DriveModel model(options(QStringLiteral("first.ini")));
    recordNotices(model);
    model.start();
    QTRY_VERIFY_WITH_TIMEOUT(model.loaded(), 120000);
    QVERIFY(model.overviewRecord().has_value());
    QVERIFY(!model.overviewRecord()->workspace_exists);
    QCOMPARE(model.driveActionName(), QStringLiteral("setup"));

    model.createDrive();
    QCOMPARE(model.busy(), QStringLiteral("Creating your drive…"));
    QVERIFY(waitIdle(model));
    QVERIFY2(notices_.contains(QStringLiteral("Your drive is ready at ~/OltoDrive")), qPrintable(notices_.join(u'|')));
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.overviewRecord()->workspace_exists);
    QVERIFY(model.overviewRecord()->authorized);
    if (!fuseAvailable()) {
      QSKIP("no FUSE here: the drive cannot be mounted");
    }
    QVERIFY(model.overviewRecord()->mount.native);
    QCOMPARE(model.driveActionName(), QStringLiteral("unmount"));

    model.toggleMount();
    QVERIFY(waitIdle(model));
    QVERIFY(notices_.contains(QStringLiteral("Unmounted ~/OltoDrive")));
    // The user's unmount stands: later refreshes do not mount again.
    for (int refresh = 0; refresh < 2; ++refresh) {
      QVERIFY(waitRefreshed(model));
      QVERIFY(model.busy().isEmpty());
      QVERIFY(!model.overviewRecord()->mount.native);
    }
    QCOMPARE(model.driveActionName(), QStringLiteral("mount"));

    model.toggleMount();
    QVERIFY(waitIdle(model));
    // Setup again: it reconnects the workspace that exists.
    QCOMPARE(notices_.count(QStringLiteral("Your drive is ready at ~/OltoDrive")), 2);
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.overviewRecord()->mount.native);

    QVERIFY(model.canSync());
    model.sync();
    QVERIFY(waitIdle(model));
    QVERIFY2(notices_.last().startsWith(QStringLiteral("Synced locally · rev ")) ||
                 notices_.contains(QStringLiteral("Synced locally · rev 0")),
             qPrintable(notices_.join(u'|')));

    model.testSpeed();
    QVERIFY(waitIdle(model));
    QVERIFY(notices_.contains(QStringLiteral("Speed benchmark updated")));
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.overviewRecord()->speed.has_value());

    model.openFolder();
    QCOMPARE(opened_, QStringList{home_ + QStringLiteral("/OltoDrive")});
  }

  void aConflictIsAnnouncedOnceOnTheNotificationServer() {
    DriveModel model(options(QStringLiteral("conflict.ini")));
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.overviewRecord()->workspace_exists);
    const QString workspace = home_ + QStringLiteral("/.quenlatch/workspace");
    const QStringList base = {QStringLiteral("--workspace"), workspace};
    QFile text(root_.filePath(QStringLiteral("note.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("the owner's words\n");
    text.close();
    runProgram(base + QStringList{QStringLiteral("grants"), QStringLiteral("set"), QStringLiteral("codex"),
                                  QStringLiteral("agent")});
    runProgram(base + QStringList{QStringLiteral("write"), QStringLiteral("notes & <plans>.txt"), QStringLiteral("--file"),
                                  text.fileName(), QStringLiteral("--actor"), QStringLiteral("local-owner")});
    runProgram(base + QStringList{QStringLiteral("write"), QStringLiteral("notes & <plans>.txt"), QStringLiteral("--file"),
                                  text.fileName(), QStringLiteral("--base"), QStringLiteral("0"),
                                  QStringLiteral("--actor"), QStringLiteral("codex")});

    QVERIFY(waitRefreshed(model));
    QCOMPARE(model.overviewRecord()->conflicts.value_or(std::vector<records::Conflict>{}).size(), std::size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(server_.shown.size(), 1, 30000);
    QCOMPARE(server_.shown[0].summary, QStringLiteral("Olto Drive Conflict Needs Review"));
    QVERIFY2(server_.shown[0].body.startsWith(QStringLiteral("codex: ")), qPrintable(server_.shown[0].body));
    QVERIFY(server_.shown[0].body.contains(QStringLiteral("&amp; &lt;plans&gt;")));
    QVERIFY(waitRefreshed(model));
    QTest::qWait(500);
    QCOMPARE(server_.shown.size(), 1);
  }

  void aWorkspaceUnderAPassphraseShowsLocked() {
    const QString locked = root_.filePath(QStringLiteral("locked"));
    runProgram({QStringLiteral("--workspace"), locked, QStringLiteral("--passphrase-stdin"), QStringLiteral("init"),
                QStringLiteral("--key-provider"), QStringLiteral("passphrase")},
               "correct horse battery staple\n");
    DriveModelOptions lockedOptions = options(QStringLiteral("locked.ini"));
    lockedOptions.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), locked);
    DriveModel model(std::move(lockedOptions));
    model.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(model.loaded(), 120000);
    QVERIFY(model.locked());
    QVERIFY(model.notice().isEmpty());
    QCOMPARE(model.driveActionName(), QStringLiteral("none"));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::DriveModelProgramTest)
#include "drive_model_program_test.moc"
