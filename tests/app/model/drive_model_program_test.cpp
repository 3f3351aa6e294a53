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

#include "platform/desktop_notifier.hpp"
#include "support/drive_under_test.hpp"
#include "support/fake_notification_server.hpp"
#include "support/notice_recorder.hpp"
#include "support/real_program.hpp"

namespace olto_app {

using testing::DriveSetup;
using testing::DriveUnderTest;

// Takes DriveModel end to end through the built program, with home, configuration, settings files
// and workspaces under one temporary directory. options() builds the setup for each model, sends
// its notifications through notifier_ and records the folders it opens. An action runs as a
// command of the program, so a test waits for the session to go idle and then for a fresh overview
// before it reads the record. Order matters: the conflict test writes to the workspace the first
// test creates, while the two passphrase tests share one that either can make. Stopping what the
// tests leave running falls to cleanupTestCase().
class DriveModelProgramTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  QString home_;
  // Shared by the models given to recordNotices() and not cleared between tests, so a later test
  // that means its own newest notice reads last().
  QStringList notices_;
  QStringList opened_;
  testing::FakeNotificationServer server_;
  // Made in initTestCase(), not with the fixture; options() reaches it through this, so it must
  // exist before a model posts a notification.
  std::unique_ptr<platform::DesktopNotifier> notifier_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  // Runs the program as the test's own hand; its standard output.
  static QByteArray runProgram(const QStringList& arguments, const QByteArray& input = {}) {
    // The exit status is dropped here. A test whose later steps depend on success calls
    // runRealProgram() itself and compares the status with 0, as
    // aFolderInsideAWorkspaceIsRefused() does.
    return testing::runRealProgram(arguments, input).output;
  }

  // Each test passes a settings name of its own, because the model keeps choices there: a
  // workspace chosen or a drive unmounted in one test would otherwise still hold in the next.
  DriveSetup options(const QString& settings) {
    DriveSetup setup;
    setup.session.locateProgram = [] { return program(); };
    setup.drive.settingsFile = root_.filePath(settings);
    setup.drive.home = home_;
    // A copy of the process environment as it is now, including the variables initTestCase() set.
    // Tests insert their own variables into this copy, so those do not reach other tests.
    setup.drive.environment = QProcessEnvironment::systemEnvironment();
    setup.drive.services.notify = [this](const DesktopNotification& notification) { notifier_->post(notification); };
    // Answers that the folder was taken and never calls the failure callback, so the path is
    // recorded and no file manager starts.
    setup.drive.services.openFolder = [this](const QString& folder, const std::function<void()>&) {
      opened_.append(folder);
      return true;
    };
    return setup;
  }

  void recordNotices(DriveUnderTest& model) { testing::recordNotices(model.session, this, notices_); }

  // Mounting needs both the device, writable by this user, and the fusermount3 helper; with either
  // one missing, the mount steps are skipped and not failed.
  static bool fuseAvailable() {
    return QFileInfo(QStringLiteral("/dev/fuse")).isWritable() &&
           !QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty();
  }

  // Runs the event loop until the session is idle, or returns false after three minutes. An idle
  // session returns at once, so call this only after the action has begun.
  bool waitIdle(DriveUnderTest& model) {
    return QTest::qWaitFor([&] { return model.session.idle(); }, 180000);
  }

  // The refresh that follows every action has been applied.
  bool waitRefreshed(DriveUnderTest& model) {
    // The spy is connected before refresh() is called, so the signal cannot come unseen. wait()
    // gives false if no overview is applied within two minutes.
    QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
    model.drive.refresh();
    return applied.wait(120000);
  }

 private slots:
  void initTestCase() {
    home_ = root_.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home_));
    qputenv("HOME", home_.toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toUtf8());
    // Values inherited from the caller's shell would send the model to another workspace or
    // folder. Tests that want these variables insert them into their own setup.
    qunsetenv("QUENLATCH_WORKSPACE");
    qunsetenv("QUENLATCH_MOUNT_PATH");
    // The server is up before the notifier is built, so the notifier finds a notification server
    // already on the private bus.
    QVERIFY(server_.start());
    notifier_ = std::make_unique<platform::DesktopNotifier>();
  }

  void cleanupTestCase() {
    const QString workspace = home_ + QStringLiteral("/.quenlatch/workspace");
    // The unmount comes before the shutdown because the daemon serves the mounted folder. Results
    // are ignored: after a skipped or failed test there may be no mount or workspace to act on.
    runProgram({QStringLiteral("--workspace"), workspace, QStringLiteral("unmount"), QStringLiteral("--destination"),
                home_ + QStringLiteral("/OltoDrive")});
    runProgram({QStringLiteral("--workspace"), workspace, QStringLiteral("shutdown")});
    // The workspaces of the passphrase tests and of the folder test, relative to root_; a test
    // that uses another workspace has to add it here.
    for (const char* other : {"locked", "chosen/workspace", "elsewhere/new"}) {
      runProgram({QStringLiteral("--workspace"), root_.filePath(QLatin1String(other)), QStringLiteral("shutdown")});
    }
  }

  void firstRunMakesTheDriveAndItsButtonMountsAndUnmounts() {
    DriveUnderTest model(options(QStringLiteral("first.ini")));
    recordNotices(model);
    model.drive.start();
    QTRY_VERIFY_WITH_TIMEOUT(model.drive.loaded(), 120000);
    QVERIFY(model.drive.overviewRecord().has_value());
    // In an empty home the overview still loads, but reports no workspace, and that is what turns
    // the button to setup.
    QVERIFY(!model.drive.overviewRecord()->workspace_exists);
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("setup"));

    model.drive.createDrive();
    // The busy text is set within createDrive() itself, so it can be compared before the event
    // loop runs again.
    QCOMPARE(model.session.busy(), QStringLiteral("Creating your drive…"));
    QVERIFY(waitIdle(model));
    QVERIFY2(notices_.contains(QStringLiteral("Your drive is ready at ~/OltoDrive")), qPrintable(notices_.join(u'|')));
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.drive.overviewRecord()->workspace_exists);
    QVERIFY(model.drive.overviewRecord()->authorized);
    // The settings cards' figures follow the applied overview.
    QVERIFY(model.drive.settingsPresentation().workspaceOpen);
    QCOMPARE(model.drive.settingsPresentation().keyCustody, QStringLiteral("Owner-only key file (0600)"));
    // The steps so far need no mount. Skipping here leaves the workspace in place for the conflict
    // test.
    if (!fuseAvailable()) {
      QSKIP("no FUSE here: the drive cannot be mounted");
    }
    // Creating the drive also mounted it: no mount was asked for in between.
    QVERIFY(model.drive.overviewRecord()->mount.native);
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("unmount"));

    model.drive.toggleMount();
    QVERIFY(waitIdle(model));
    QVERIFY(notices_.contains(QStringLiteral("Unmounted ~/OltoDrive")));
    // The user's unmount stands: later refreshes do not mount again.
    for (int refresh = 0; refresh < 2; ++refresh) {
      QVERIFY(waitRefreshed(model));
      // A remount begun by the model would show as a busy session here, or as a native mount in
      // the record on the next line.
      QVERIFY(model.session.busy().isEmpty());
      QVERIFY(!model.drive.overviewRecord()->mount.native);
    }
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("mount"));

    model.drive.toggleMount();
    QVERIFY(waitIdle(model));
    QVERIFY2(notices_.contains(QStringLiteral("Connected at ~/OltoDrive")), qPrintable(notices_.join(u'|')));
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.drive.overviewRecord()->mount.native);

    QVERIFY(model.drive.canSync());
    model.drive.sync();
    QVERIFY(waitIdle(model));
    QVERIFY2(notices_.last().startsWith(QStringLiteral("Synced locally · rev ")) ||
                 notices_.contains(QStringLiteral("Synced locally · rev 0")),
             qPrintable(notices_.join(u'|')));

    model.drive.testSpeed();
    QVERIFY(waitIdle(model));
    QVERIFY(notices_.contains(QStringLiteral("Speed benchmark updated")));
    QVERIFY(waitRefreshed(model));
    // Read from the overview that follows the speed test, so the figure is checked in what the
    // program reports and not in the notice alone.
    QVERIFY(model.drive.overviewRecord()->speed.has_value());
    QVERIFY2(model.drive.settingsPresentation().speedMeasured.startsWith(QStringLiteral("Measured ")),
             qPrintable(model.drive.settingsPresentation().speedMeasured));

    model.drive.openFolder();
    // Comparing the whole list proves one opening, with the full path and not the "~" form the
    // notices use.
    QCOMPARE(opened_, QStringList{home_ + QStringLiteral("/OltoDrive")});
  }

  void aConflictIsAnnouncedOnceOnTheNotificationServer() {
    DriveUnderTest model(options(QStringLiteral("conflict.ini")));
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.drive.overviewRecord()->workspace_exists);
    const QString workspace = home_ + QStringLiteral("/.quenlatch/workspace");
    const QStringList base = {QStringLiteral("--workspace"), workspace};
    QFile text(root_.filePath(QStringLiteral("note.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("the owner's words\n");
    text.close();
    // The grant comes first because the second write below acts as codex.
    runProgram(base + QStringList{QStringLiteral("grants"), QStringLiteral("set"), QStringLiteral("codex"),
                                  QStringLiteral("agent")});
    runProgram(base + QStringList{QStringLiteral("write"), QStringLiteral("notes & <plans>.txt"), QStringLiteral("--file"),
                                  text.fileName(), QStringLiteral("--actor"), QStringLiteral("local-owner")});
    // The owner's write came after revision 0, so a write by codex that names 0 as its base is out
    // of date. It is kept as a conflict, the single one counted below.
    runProgram(base + QStringList{QStringLiteral("write"), QStringLiteral("notes & <plans>.txt"), QStringLiteral("--file"),
                                  text.fileName(), QStringLiteral("--base"), QStringLiteral("0"),
                                  QStringLiteral("--actor"), QStringLiteral("codex")});

    QVERIFY(waitRefreshed(model));
    // A record without a conflict list counts as zero conflicts, so the comparison fails cleanly
    // where a dereference would not.
    QCOMPARE(model.drive.overviewRecord()->conflicts.value_or(std::vector<records::Conflict>{}).size(), std::size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(server_.shown.size(), 1, 30000);
    QCOMPARE(server_.shown[0].summary, QStringLiteral("Olto Drive Conflict Needs Review"));
    QVERIFY2(server_.shown[0].body.startsWith(QStringLiteral("codex: ")), qPrintable(server_.shown[0].body));
    // The body is sent as markup, so the file name is escaped: "notes & <plans>.txt" has to arrive
    // as "notes &amp; &lt;plans&gt;.txt".
    QVERIFY(server_.shown[0].body.contains(QStringLiteral("&amp; &lt;plans&gt;")));
    QVERIFY(waitRefreshed(model));
    // The refresh above reports the same conflict again; the half second gives a repeated
    // announcement time to arrive before the count is compared.
    QTest::qWait(500);
    QCOMPARE(server_.shown.size(), 1);
  }

  void aWorkspaceUnderAPassphraseShowsLocked() {
    const QString locked = root_.filePath(QStringLiteral("locked"));
    runProgram({QStringLiteral("--workspace"), locked, QStringLiteral("--passphrase-stdin"), QStringLiteral("init"),
                QStringLiteral("--key-provider"), QStringLiteral("passphrase")},
               "correct horse battery staple\n");
    DriveSetup lockedOptions = options(QStringLiteral("locked.ini"));
    // The variable puts the model on this workspace in place of the default one under home_. The
    // model is given no passphrase.
    lockedOptions.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), locked);
    DriveUnderTest model(std::move(lockedOptions));
    model.drive.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(model.drive.loaded(), 120000);
    QVERIFY(model.drive.locked());
    QVERIFY(model.session.notice().isEmpty());
    // Neither setup nor a mount can open a locked workspace, so the button offers nothing.
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("none"));
  }

  // Unlocked as "Unlock in a Terminal…" does it, the drive button mounts the
  // workspace, which setup would refuse for its passphrase.
  void anUnlockedPassphraseWorkspaceMountsFromTheDriveButton() {
    if (!fuseAvailable()) {
      QSKIP("no FUSE here: the drive cannot be mounted");
    }
    const QString locked = root_.filePath(QStringLiteral("locked"));
    const QString folder = root_.filePath(QStringLiteral("LockedDrive"));
    const QByteArray passphrase = "correct horse battery staple\n";
    const QStringList base = {QStringLiteral("--workspace"), locked};
    // The test above has normally made this workspace already; when this one runs alone, it is
    // made here with the same passphrase.
    if (!QFileInfo::exists(locked)) {
      runProgram(base + QStringList{QStringLiteral("--passphrase-stdin"), QStringLiteral("init"),
                                    QStringLiteral("--key-provider"), QStringLiteral("passphrase")},
                 passphrase);
    }
    // These two commands, in this order, are the ones unlockCommands() gives the user, and each
    // reads the passphrase from its standard input.
    runProgram(base + QStringList{QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")},
               passphrase);
    runProgram(base + QStringList{QStringLiteral("--passphrase-stdin"), QStringLiteral("status")}, passphrase);
    DriveSetup unlockedOptions = options(QStringLiteral("unlocked.ini"));
    unlockedOptions.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), locked);
    unlockedOptions.drive.environment.insert(QStringLiteral("QUENLATCH_MOUNT_PATH"), folder);
    DriveUnderTest model(std::move(unlockedOptions));
    recordNotices(model);
    QVERIFY(waitRefreshed(model));
    QVERIFY(!model.drive.locked());
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("mount"));

    model.drive.toggleMount();
    QVERIFY(waitIdle(model));
    // The folder lies beside home_, not below it, so the notice gives its full path without "~".
    QVERIFY2(notices_.last() == QStringLiteral("Connected at ") + folder, qPrintable(notices_.join(u'|')));
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.drive.overviewRecord()->mount.native);
    // Unmounted here because cleanupTestCase() unmounts only the OltoDrive folder under home_.
    runProgram(base + QStringList{QStringLiteral("unmount"), QStringLiteral("--destination"), folder});
  }

  // A folder inside a workspace the program made (its keys, a folder not
  // made yet below its blobs) is refused with the reason, whichever panel
  // answered; the workspace's own folder and one outside any are taken.
  void aFolderInsideAWorkspaceIsRefused() {
    const QString workspace = root_.filePath(QStringLiteral("chosen/workspace"));
    QCOMPARE(testing::runRealProgram({QStringLiteral("--workspace"), workspace, QStringLiteral("init")}).status, 0);
    QVERIFY(QFileInfo(workspace + QStringLiteral("/keys")).isDir());
    DriveSetup setup = options(QStringLiteral("chosen.ini"));
    QString answer;
    QList<FolderRequest> asked;
    // The panel answers at once with whatever answer holds, so the loop below sets it before each
    // request. Both captured locals are declared before the model and so outlive it.
    setup.drive.services.chooseFolder = [&](const FolderRequest& request, PanelAnswer chosen) {
      asked.append(request);
      chosen(answer);
    };
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace);
    DriveUnderTest model(std::move(setup));
    struct Case {
      QString folder;
      QString workspaceAfter;
      QString notice;
    };
    const QString other = root_.filePath(QStringLiteral("elsewhere/new"));
    const QString refused = QStringLiteral(": choose that workspace's own folder, or a folder outside it");
    // The order of the rows counts: each starts from the workspace the row before it left. The two
    // refused rows stay on the first workspace, the third moves away and the fourth comes back.
    const QList<Case> cases = {
        {workspace + QStringLiteral("/keys"), workspace,
         workspace + QStringLiteral("/keys is inside the workspace ") + workspace + refused},
        {workspace + QStringLiteral("/blobs/not-made"), workspace,
         workspace + QStringLiteral("/blobs/not-made is inside the workspace ") + workspace + refused},
        {other, other, QStringLiteral("Workspace updated to ") + other},
        {workspace, workspace, QStringLiteral("Workspace updated to ") + workspace},
    };
    for (const Case& c : cases) {
      answer = c.folder;
      model.drive.askForWorkspace();
      QCOMPARE(model.drive.workspacePath(), c.workspaceAfter);
      QCOMPARE(model.session.notice(), c.notice);
      // An error is due exactly where the workspace did not become the chosen folder: true for
      // ".../keys", false for "elsewhere/new".
      QCOMPARE(model.session.noticeIsError(), c.workspaceAfter != c.folder);
    }
    // Each panel opened in the folder that holds the workspace then used.
    QCOMPARE(asked.at(0).startFolder, root_.filePath(QStringLiteral("chosen")));
    // The third row had moved the model to "elsewhere/new", so the fourth panel opens in
    // "elsewhere".
    QCOMPARE(asked.at(3).startFolder, root_.filePath(QStringLiteral("elsewhere")));
  }
};

}  // namespace olto_app

// Runs without a display: the tests need an event loop for processes, timers and the session bus,
// but no windows.
QTEST_GUILESS_MAIN(olto_app::DriveModelProgramTest)
#include "drive_model_program_test.moc"
