// DriveModel's rules against a scripted stand-in for olto-drive: answers
// out of order, answers for a workspace left behind, the notices of its
// actions, stale figures, the one-shot remount, the user's unmount, the
// daemon restart after the program changed, the newest handoff, and the
// argument vectors.

#include "model/drive/drive_model.hpp"

#include <utime.h>

#include <QTemporaryDir>
#include <QtTest>

#include "model/drive/drive_button.hpp"
#include "model/drive/handoffs_model.hpp"
#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using namespace std::chrono_literals;
using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::overviewJson;
using testing::ScriptedProgram;

// Checks DriveModel's rules by scripting what the program answers and then reading the model's
// state, its notices and the number of commands run. An answer named "overview.out" serves every
// overview call, "overview.1.out" only the first, ".err" makes a call fail and ".sleep" delays it;
// a command with no answer succeeds. init() gives each test a new program and no settings. Two
// models built from options() in one test share the settings file, which is how a restart of the
// app is played. QTRY checks wait for something to happen, while fixed waits give something
// unwanted the time to happen.
class DriveModelTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the fixture, so settings written by one test would reach the next if init()
  // did not remove them.
  QTemporaryDir directory_;
  // Replaced before each test, which also resets the answers and the call counts.
  std::unique_ptr<ScriptedProgram> program_;
  QStringList opened_;

  // The default settings name is the one init() removes; a file under another name would last
  // until the fixture ends.
  DriveSetup options(const QString& settings = QStringLiteral("settings.ini")) {
    DriveSetup setup;
    const QString path = program_->path();
    setup.session.locateProgram = [path] { return path; };
    setup.drive.settingsFile = directory_.filePath(settings);
    // A fixed home gives fixed expected texts: "/home/ann/OltoDrive" appears in notices as
    // "~/OltoDrive".
    setup.drive.home = QStringLiteral("/home/ann");
    // Starts empty, so no workspace or mount path set in the caller's shell can change the
    // defaults the tests compare with.
    setup.drive.environment = QProcessEnvironment();
    setup.drive.services.openFolder = [this](const QString& folder, const std::function<void()>&) {
      opened_.append(folder);
      return true;
    };
    return setup;
  }

  static bool idle(const DriveUnderTest& model) { return model.session.idle(); }

 private slots:
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    // The starting point of each test: a workspace exists, and its folder is neither natively
    // mounted nor synchronized. With "true" as the last argument the model would try to reconnect
    // the drive by itself.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false"));
    QFile::remove(directory_.filePath(QStringLiteral("settings.ini")));
    opened_.clear();
  }

  void appliesOnlyTheLatestRefresh() {
    // Only the first call is slowed, so the second refresh is asked for while the first is still
    // running.
    program_->answer(QStringLiteral("overview.1.sleep"), "1.5");
    program_->answer(QStringLiteral("overview.1.out"), overviewJson(true, false, false, "false", QStringLiteral("/first")));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false", QStringLiteral("/second")));
    DriveUnderTest model(options());
    model.drive.refresh();
    // The first command is the slow one: the second starts once it runs.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("overview")), 1);
    model.drive.refresh();
    QTRY_VERIFY(model.drive.loaded());
    // The answer that counts as the first load is already the second one: the superseded "/first"
    // was never applied.
    QCOMPARE(model.drive.overviewRecord()->workspace->root, std::string("/second"));
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("overview")), 2, 10000);
    // Two seconds outlast the 1.5 the first call sleeps, so a late "/first" would have replaced
    // the record by now.
    QTest::qWait(2000);
    QCOMPARE(model.drive.overviewRecord()->workspace->root, std::string("/second"));
  }

  void dropsAnswersForAWorkspaceLeftBehind() {
    program_->answer(QStringLiteral("overview.1.sleep"), "1.5");
    program_->answer(QStringLiteral("overview.1.out"), overviewJson(true, false, false, "false", QStringLiteral("/old")));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false", QStringLiteral("/new")));
    DriveUnderTest model(options());
    model.drive.refresh();
    // The command for the old workspace must be running before the choice is made, or there would
    // be no late answer to drop.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("overview")), 1);
    // No refresh() follows: choosing a workspace asks for its overview itself.
    model.drive.chooseWorkspace(QStringLiteral("/home/ann/projects/other"));
    QTRY_VERIFY(model.drive.overviewRecord().has_value());
    QTest::qWait(2000);
    QCOMPARE(model.drive.overviewRecord()->workspace->root, std::string("/new"));
  }

  // The default workspace gets the plain "OltoDrive"; another one adds its folder's name, so
  // "/home/ann/projects/other" gives "OltoDrive-other". The name is worked out again at each
  // change, and a model reopened on the same settings arrives at the same folder.
  void theDriveFolderFollowsTheWorkspace() {
    DriveUnderTest model(options());
    QCOMPARE(model.drive.mountPath(), QStringLiteral("/home/ann/OltoDrive"));
    model.drive.chooseWorkspace(QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(model.drive.mountPath(), QStringLiteral("/home/ann/OltoDrive-other"));
    QCOMPARE(model.session.notice(), QStringLiteral("Workspace updated to ~/projects/other"));
    // The default workspace is known by its path: chosen by hand it gets "OltoDrive" again, not
    // "OltoDrive-workspace".
    model.drive.chooseWorkspace(QStringLiteral("/home/ann/.quenlatch/workspace"));
    QCOMPARE(model.drive.mountPath(), QStringLiteral("/home/ann/OltoDrive"));
    model.drive.chooseWorkspace(QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(model.drive.mountPath(), QStringLiteral("/home/ann/OltoDrive-other"));
    DriveUnderTest reopened(options());
    QCOMPARE(reopened.drive.workspacePath(), QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(reopened.drive.mountPath(), QStringLiteral("/home/ann/OltoDrive-other"));
    reopened.drive.resetWorkspaceToDefault();
    QCOMPARE(reopened.drive.mountPath(), QStringLiteral("/home/ann/OltoDrive"));
  }

  // The panel opens in the folder that holds the workspace, where the
  // workspace's folder is one to choose.
  void theWorkspacePanelOpensBesideTheCurrentWorkspace() {
    DriveSetup given = options();
    QList<FolderRequest> asked;
    // Empty at first, which is how a dismissed panel answers: the first request must leave the
    // workspace alone and raise no notice.
    std::optional<QString> answer;
    given.drive.services.chooseFolder = [&](const FolderRequest& request, PanelAnswer chosen) {
      asked.append(request);
      chosen(answer);
    };
    DriveUnderTest model(std::move(given));
    model.drive.askForWorkspace();
    QCOMPARE(model.drive.workspacePath(), QStringLiteral("/home/ann/.quenlatch/workspace"));
    QVERIFY(model.session.notice().isEmpty());
    answer = QStringLiteral("/home/ann/projects/other");
    model.drive.askForWorkspace();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].acceptLabel, QStringLiteral("Use Workspace"));
    QCOMPARE(asked[1].startFolder, QStringLiteral("/home/ann/.quenlatch"));
    QCOMPARE(model.drive.workspacePath(), QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(model.session.notice(), QStringLiteral("Workspace updated to ~/projects/other"));
    model.drive.askForWorkspace();
    // The start folder follows the choice just made: from "/home/ann/projects/other" the next
    // panel opens in "/home/ann/projects".
    QCOMPARE(asked[2].startFolder, QStringLiteral("/home/ann/projects"));
  }

  void aFirstFailureIsShownAndLaterOnesMarkTheOverviewStale() {
    // An ".err" answer wins over the ".out" that init() has set, so it has to be forgotten before
    // the program can succeed again.
    program_->answer(QStringLiteral("overview.err"), "workspace is unavailable: unavailable: daemon gone\n");
    DriveUnderTest model(options());
    model.drive.refresh();
    // loaded() means that an answer has come, good or bad; after a failure it is true while the
    // record is still empty.
    QTRY_VERIFY(model.drive.loaded());
    // The leading status words are dropped and the rest gets a capital: "workspace is unavailable:
    // unavailable: daemon gone" becomes "Daemon gone".
    QCOMPARE(model.session.notice(), QStringLiteral("Daemon gone"));
    QVERIFY(model.session.noticeIsError());
    QVERIFY(!model.drive.overviewRecord());

    program_->forget(QStringLiteral("overview.err"));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false"));
    model.drive.refresh();
    QTRY_VERIFY(model.drive.overviewRecord().has_value());
    // The first good overview also takes down the notice of the failure before it.
    QTRY_VERIFY(model.session.notice().isEmpty());
    program_->answer(QStringLiteral("overview.err"), "unavailable: daemon gone\n");
    for (int failure = 1; failure <= 2; ++failure) {
      model.drive.refresh();
      // One failed and one good call came before, so the two failures here are calls 3 and 4.
      // Neither marks the overview stale; the third failure in a row, call 5, does.
      QTRY_COMPARE(program_->callsOf(QStringLiteral("overview")), 2 + failure);
      // A call is counted when the program starts, before its answer is handled, so the stale flag
      // is read only after a pause.
      QTest::qWait(300);
      QVERIFY(!model.drive.overviewStale());
    }
    model.drive.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(model.drive.overviewStale(), 10000);
    // Being stale does not discard anything: the last good record stays on show, and no notice is
    // raised.
    QVERIFY(model.drive.overviewRecord().has_value());
    QVERIFY(model.session.notice().isEmpty());
  }

  void aLockedWorkspaceSaysSoWithoutAnErrorNotice() {
    // This answer is taken as a state and not as a failure: locked() becomes true and the notice
    // stays empty, unlike after the daemon error in the test above.
    program_->answer(QStringLiteral("overview.err"), "invalid request: passphrase required\n");
    DriveUnderTest model(options());
    model.drive.refresh();
    QTRY_VERIFY(model.drive.loaded());
    QVERIFY(model.drive.locked());
    QVERIFY(model.session.notice().isEmpty());
  }

  // A failed sync after which the head has not moved saved nothing: it says
  // why (the one that saved is in sync_backup_program_test).
  void syncNoticesSayWhatWasSaved() {
    // A row sets either error or output and leaves the other null. Success of the command is not
    // enough for a plain notice: the row with mode "conflict" is a successful call whose notice
    // still counts as an error.
    struct Case {
      const char* error;
      const char* output;
      QString notice;
      bool isError;
    };
    const QList<Case> cases = {
        {"workspace is unavailable: object store unreachable\n", nullptr, QStringLiteral("Object store unreachable"),
         true},
        {"workspace is unavailable: daemon socket /w/daemon.sock refused the connection\n", nullptr,
         QStringLiteral("Daemon socket /w/daemon.sock refused the connection"), true},
        {"workspace is unavailable: workspace is locked by another process\n", nullptr,
         QStringLiteral("Workspace is locked by another process"), true},
        {nullptr, R"({"type": "mount", "data": {"mode": "synchronized", "revision": 42, "message": "m"}})",
         QStringLiteral("Synced locally · rev 42"), false},
        {nullptr, R"({"type": "mount", "data": {"mode": "conflict", "revision": 7, "message": "m"}})",
         QStringLiteral("Sync found a conflict to review"), true},
    };
    // The same overview is served before and after the sync, so the head does not move and a
    // failed sync counts as having saved nothing.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, true, "false"));
    for (const Case& c : cases) {
      // Both answers of the previous row go first, since a leftover error would win over this
      // row's output.
      program_->forget(QStringLiteral("sync.err"));
      program_->forget(QStringLiteral("sync.out"));
      if (c.error) {
        program_->answer(QStringLiteral("sync.err"), c.error);
      } else {
        program_->answer(QStringLiteral("sync.out"), c.output);
      }
      DriveUnderTest model(options());
      QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
      // An overview is applied before the sync, so there is an earlier head to compare with when
      // the sync fails.
      model.drive.refresh();
      QVERIFY(applied.wait(10000));
      model.drive.sync();
      QCOMPARE(model.session.busy(), QStringLiteral("Syncing…"));
      QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
      // A failure is told once the overview after it has been read.
      QTRY_COMPARE_WITH_TIMEOUT(model.session.notice(), c.notice, 10000);
      QCOMPARE(model.session.noticeIsError(), c.isError);
    }
  }

  void loadsTheNewestHandoffAndCopiesItsPrompt() {
    // The revisions come once as text ("9") and once as a number (12), and the handoff still
    // decodes.
    program_->answer(QStringLiteral("handoffs.1.out"), R"({"type": "handoffs", "data": [{"handoff_id": "h-1",
      "objective": "ship the parser", "base_revision": "9", "result_revision": 12, "validation": "tests pass",
      "next_action": "review", "created_at": "2026-12-17T00:00:00Z"}]})");
    // The second load fails, to show below that a failure does not empty the list.
    program_->answer(QStringLiteral("handoffs.2.err"), "workspace is unavailable: daemon stopped\n");
    QStringList copied;
    DriveSetup given = options();
    given.session.copyText = [&copied](const QString& text) { copied.append(text); };
    DriveUnderTest model(std::move(given));
    HandoffsModel handoffs(model.session, model.drive);
    // Watches the handoffs, not the drive: refresh() asks only for an overview, and the handoffs
    // model starts its own load when that overview arrives.
    QSignalSpy loaded(&handoffs, &HandoffsModel::handoffsChanged);
    model.drive.refresh();
    QVERIFY(loaded.wait(10000));
    QVERIFY(program_->calls().contains(QStringLiteral("--workspace /home/ann/.quenlatch/workspace handoffs --limit 1")));
    QCOMPARE(handoffs.handoffs().size(), std::size_t{1});
    // The card shows the revision the handoff ended at.
    QCOMPARE(handoffs.handoffList()->latest().revision, QStringLiteral("12"));
    QCOMPARE(handoffs.handoffList()->latest().nextAction, QStringLiteral("review"));
    handoffs.copyHandoffPrompt();
    // value(0) gives an empty string when nothing was copied, so the comparison fails without
    // reading past the list.
    QCOMPARE(copied.value(0), QStringLiteral("Continue this Olto Drive handoff (rev 12):\n- Objective: ship the parser\n"
                                             "- Validation: tests pass\n- Next action: review\n\n"
                                             "Start by calling `workspace_brief` and `memory_recall` via the olto-drive "
                                             "MCP server."));
    QCOMPARE(model.session.notice(), QStringLiteral("Handoff prompt copied to clipboard"));
    // A failed load keeps what is shown; another workspace empties it.
    handoffs.loadHandoffs();
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("handoffs")), 2, 10000);
    // The call is counted before its failure has been handled; the pause lets that failure reach
    // the model before the list is read.
    QTest::qWait(200);
    QCOMPARE(handoffs.handoffs().size(), std::size_t{1});
    model.drive.chooseWorkspace(QStringLiteral("/elsewhere"));
    QVERIFY(handoffs.handoffs().empty());
    QCOMPARE(handoffs.handoffList()->rowCount(), 0);
  }

  // Plays three stages on one settings file: a lost drive that the model tries once to reconnect,
  // an unmount by the user that a second model must respect, and a mount by the user that works
  // again. The count of mount commands goes from 1, through the whole unmounted stage, to 2.
  void reconnectsALostDriveOnceAndNeverAfterTheUsersUnmount() {
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "true"));
    // The reconnect fails, so the drive stays lost and each later overview is one more occasion to
    // try again.
    program_->answer(QStringLiteral("mount.err"), "unavailable: could not mount\n");
    DriveUnderTest model(options());
    model.drive.refresh();
    // Nothing here asks for a mount; the model starts this one itself on seeing the overview.
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("mount")), 1, 10000);
    QTRY_VERIFY(idle(model));
    for (int refresh = 0; refresh < 3; ++refresh) {
      model.drive.refresh();
      QTest::qWait(300);
    }
    QTRY_VERIFY(idle(model));
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 1);
    QVERIFY(program_->calls().contains(
        QStringLiteral("--workspace /home/ann/.quenlatch/workspace mount --destination /home/ann/OltoDrive --native "
                       "--actor local-owner")));

    // The user unmounts: it stands across refreshes and restarts.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    program_->forget(QStringLiteral("mount.err"));
    model.drive.refresh();
    // The button must have turned to "unmount" before it is pressed, since toggleMount() acts on
    // the latest overview and would otherwise mount.
    QTRY_COMPARE(model.drive.driveActionName(), QStringLiteral("unmount"));
    model.drive.toggleMount();
    QTRY_VERIFY(idle(model));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "true"));
    // Reads the same settings file as the first model, so the user's unmount reaches it although
    // it never saw the button pressed.
    DriveUnderTest restarted(options());
    restarted.drive.refresh();
    QTRY_VERIFY(restarted.drive.loaded());
    model.drive.refresh();
    QTest::qWait(1000);
    // The overview reads as lost again for both models, and still the one reconnect from the start
    // is the only mount.
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 1);
    QCOMPARE(restarted.drive.driveActionName(), QStringLiteral("mount"));
    // The user's own mount succeeds: the next overview shows it mounted.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    restarted.drive.toggleMount();
    QTRY_COMPARE(program_->callsOf(QStringLiteral("mount")), 2);
    QTRY_VERIFY(idle(restarted));
    // Through all of this the button and the reconnect use mount; setup is not run for a workspace
    // that exists.
    QCOMPARE(program_->callsOf(QStringLiteral("setup")), 0);
  }

  // A folder synchronized with the workspace, which still keeps its native
  // backing directory from an earlier mount, is left as it is.
  void aSynchronizedFolderIsNotReconnected() {
    // Differs from the lost drive of the reconnect test only in the third argument, the
    // synchronized folder, and that alone keeps the model from mounting.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, true, "true"));
    DriveUnderTest model(options());
    model.drive.refresh();
    QTRY_VERIFY(model.drive.loaded());
    model.drive.refresh();
    QTest::qWait(300);
    QTRY_VERIFY(idle(model));
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 0);
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("detach"));
  }

  void reconnectOnlyMountsAndCreateOnlyWhereNoWorkspaceExists() {
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    DriveUnderTest model(options());
    QVERIFY(!model.drive.canReconnect());
    // With no overview yet, neither call may run a command: nothing shows a drive to reconnect, or
    // that no workspace exists to create.
    model.drive.reconnectDrive();
    model.drive.createDrive();
    QTest::qWait(300);
    QVERIFY(program_->calls().isEmpty());
    model.drive.refresh();
    QTRY_VERIFY(model.drive.loaded());
    // Now the overview shows a mounted drive and an existing workspace, so both calls again have
    // nothing to do.
    QVERIFY(!model.drive.canReconnect());
    model.drive.reconnectDrive();
    model.drive.createDrive();
    QTest::qWait(300);
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 0);
    QCOMPARE(program_->callsOf(QStringLiteral("setup")), 0);
  }

  // The drive button sets the drive up before any overview, and mounts an
  // open workspace whose folder is not mounted (setup would refuse one under
  // its own passphrase). Setup never remakes a workspace; failing on one that
  // exists leaves no unfinished setup behind.
  void theDriveButtonSetsUpOrMountsAnUnmountedDrive() {
    // Only the first setup fails, and the overview that follows it is the default one, with an
    // existing and authorized workspace.
    program_->answer(QStringLiteral("setup.1.err"), "workspace is unavailable: mount failed\n");
    DriveUnderTest model(options());
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("setup"));
    model.drive.toggleMount();
    // The button says "Connecting…" even when it runs setup; "Creating your drive…" belongs to
    // createDrive().
    QCOMPARE(model.session.busy(), QStringLiteral("Connecting…"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(model.session.notice(), QStringLiteral("Mount failed"));
    QVERIFY(!model.drive.setupUnfinished());

    // No refresh() is needed: an action that fails is followed by an overview too, and that
    // overview turns the button from setup to mount.
    QTRY_VERIFY_WITH_TIMEOUT(model.drive.overviewRecord().has_value(), 10000);
    QCOMPARE(model.drive.driveActionName(), QStringLiteral("mount"));
    model.drive.toggleMount();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(program_->callsOf(QStringLiteral("setup")), 1);
    // No answer is scripted for mount, so this second press succeeds; the setup count stays at 1
    // because the button no longer runs it.
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 1);
    QVERIFY(program_->calls().contains(
        QStringLiteral("--workspace /home/ann/.quenlatch/workspace setup --destination /home/ann/OltoDrive")));
    QVERIFY(program_->calls().contains(
        QStringLiteral("--workspace /home/ann/.quenlatch/workspace mount --destination /home/ann/OltoDrive --native "
                       "--actor local-owner")));
    QCOMPARE(model.session.notice(), QStringLiteral("Connected at ~/OltoDrive"));
    QVERIFY(!model.session.noticeIsError());
  }

  // The overview's error is the drive's state: it stays as long as the
  // overview reports it, not for a notice's time, and goes when mended.
  void theOverviewsErrorStaysUntilTheOverviewDropsIt() {
    DriveSetup timed = options();
    // Error notices now last 100 ms. The wait of 300 ms below outlasts them, so a drive error
    // still there cannot be a mere notice.
    timed.session.errorNotice = 100ms;
    // The doubled backslash puts \n into the JSON, which decodes to a real line break;
    // driveError() is expected to keep it.
    program_->answer(QStringLiteral("overview.out"),
                     overviewJson(true, true, true, "true", QStringLiteral("/w"),
                                  ", \"error\": \"left out 'a\\nb': its name holds a line break\""));
    DriveUnderTest model(std::move(timed));
    model.drive.refresh();
    QTRY_VERIFY(model.drive.loaded());
    QCOMPARE(model.drive.driveError(), QStringLiteral("left out 'a\nb': its name holds a line break"));
    QTest::qWait(300);
    QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
    model.drive.refresh();
    // Each wait() needs a new signal, so one spy serves the three refreshes in turn.
    QVERIFY(applied.wait(10000));
    QVERIFY(!model.drive.driveError().isEmpty());
    QVERIFY(model.session.notice().isEmpty());
    // The folders it names are written as the user knows them.
    program_->answer(QStringLiteral("overview.out"),
                     overviewJson(true, true, true, "true", QStringLiteral("/w"),
                                  ", \"error\": \"edits in /home/ann/TinyDrive were not committed: No space left on "
                                  "device (os error 28)\""));
    model.drive.refresh();
    QVERIFY(applied.wait(10000));
    QCOMPARE(model.drive.driveError(),
             QStringLiteral("edits in ~/TinyDrive were not committed: No space left on device (os error 28)"));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    model.drive.refresh();
    QVERIFY(applied.wait(10000));
    QVERIFY(model.drive.driveError().isEmpty());
  }

  // A keyring that refuses the owner's credential at first run leaves the
  // workspace made but closed: it is set up again, never unlocked with a
  // passphrase nobody chose, also after a restart of the app.
  void aSetupTheKeyringRefusedIsSetUpAgainNotUnlocked() {
    // Only the first overview shows no workspace. Later ones show it made but not authorized,
    // which is what the refused setup leaves behind.
    program_->answer(QStringLiteral("overview.1.out"), overviewJson(false, false, false, "false"));
    // replace() changes nothing if the text is not found, so this depends on overviewJson()
    // writing the field exactly this way, space included.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false")
                                                         .replace(R"("authorized": true)", R"("authorized": false)"));
    program_->answer(QStringLiteral("setup.1.err"),
                     "permission denied: the Secret Service refused to store the local owner credential\n");
    DriveUnderTest model(options());
    QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
    model.drive.refresh();
    QVERIFY(applied.wait(10000));
    model.drive.createDrive();
    // Idle alone is too early: the overview read after the failed setup has to be applied as well
    // before the state is judged.
    QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.drive.overviewRecord()->workspace_exists, 10000);
    QVERIFY(model.drive.setupUnfinished());
    QVERIFY(!model.drive.locked());
    {
      // This model has run no setup of its own. It shares only the settings file and the program's
      // answers with the first one, and must reach the same verdict.
      DriveUnderTest restarted(options());
      QSignalSpy restartedApplied(&restarted.drive, &DriveModel::overviewChanged);
      restarted.drive.refresh();
      QVERIFY(restartedApplied.wait(10000));
      QVERIFY(restarted.drive.setupUnfinished());
      QVERIFY(!restarted.drive.locked());
    }

    // Changed before the second setup, so the overview that follows it already shows the drive
    // made, authorized and mounted.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    // Creation is allowed although the workspace exists, because its setup is unfinished; for a
    // finished one createDrive() runs nothing.
    model.drive.createDrive();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(program_->callsOf(QStringLiteral("setup")), 2);
    QCOMPARE(model.session.notice(), QStringLiteral("Your drive is ready at ~/OltoDrive"));
    QTRY_VERIFY_WITH_TIMEOUT(model.drive.overviewRecord()->authorized, 10000);
    QVERIFY(!model.drive.setupUnfinished());
    QVERIFY(!model.drive.locked());
  }

  // The keyring's prompt dismissed at first run: the notice says so in words
  // and that Try Again asks again, not the program's status text.
  void aDismissedKeyringPromptSaysTryAgainAsksAgain() {
    program_->answer(QStringLiteral("overview.out"), overviewJson(false, false, false, "false"));
    // Compared with the notice below, none of this text is passed on: the dismissed prompt is
    // recognized and given a sentence of its own.
    program_->answer(QStringLiteral("setup.1.err"), "workspace is unavailable: Secret Service refused local-owner "
                                                    "authorization (status the unlock prompt was dismissed)\n");
    DriveUnderTest model(options());
    QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
    model.drive.refresh();
    QVERIFY(applied.wait(10000));
    model.drive.createDrive();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(model.session.notice(), QStringLiteral("The keyring’s unlock prompt was dismissed, so your drive’s key "
                                                    "wasn’t saved. Try Again asks again."));
    QVERIFY(model.session.noticeIsError());
    // The first overview is the refresh above; a second shows that the state was read again after
    // the failed setup.
    QTRY_VERIFY_WITH_TIMEOUT(program_->callsOf(QStringLiteral("overview")) >= 2, 10000);
  }

  // The settings file remembers which program was last seen. Three models share it: for the first
  // nothing is recorded yet, the second finds the same program, and the third finds the file's
  // time changed. The shutdown count goes 0, 1, 1, 2.
  void restartsTheDaemonOnceWhenTheProgramChangesAndNotWhileMounted() {
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    {
      DriveUnderTest model(options());
      model.drive.start();
      QTRY_VERIFY(model.drive.loaded());
      QTest::qWait(300);
      // A restart is due, but it would take the mounted folder away, so it is put off and not
      // dropped: the next overview without a mount sets it off.
      QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 0);
      program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false"));
      model.drive.refresh();
      QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 1, 10000);
    }
    {
      DriveUnderTest same(options());
      same.drive.start();
      QTRY_VERIFY(same.drive.loaded());
      QTest::qWait(300);
      // Still the one shutdown from before: the program is the one recorded, so starting the app
      // again restarts nothing.
      QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 1);
    }
    // An older file is a replacement all the same.
    const utimbuf past{1000000000, 1000000000};
    // Only the file's times change, not its path or contents. A check for a newer time would miss
    // this; one for a different time does not.
    QCOMPARE(::utime(QFile::encodeName(program_->path()).constData(), &past), 0);
    DriveUnderTest downgraded(options());
    downgraded.drive.start();
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 2, 10000);
  }

  // The old daemon may be what the replaced program cannot talk to.
  void aFailedRefreshDoesNotHoldUpTheDaemonRestart() {
    program_->answer(QStringLiteral("overview.err"), "daemon protocol mismatch\n");
    DriveUnderTest model(options());
    model.drive.start();
    // With new settings the program counts as changed. The restart waits for an answer to the
    // overview, and a failed answer is enough.
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(program_->callsOf(QStringLiteral("overview")) >= 2, 10000);
    QTest::qWait(300);
    // The overview after the restart fails as well, but the restart has been done and is not
    // repeated.
    QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 1);
  }

  void theLoadsAnOverviewSetsOffWaitForTheWindowToShowIt() {
    DriveSetup awaiting = options();
    // Makes the model hold back the work an overview sets off until overviewShown() is called; the
    // overview itself is still read and applied.
    awaiting.drive.awaitFirstFrame = true;
    DriveUnderTest model(std::move(awaiting));
    HandoffsModel handoffs(model.session, model.drive);
    bool followed = false;
    model.drive.afterOverviewShown([&followed] { followed = true; });
    // A replaced program would restart the daemon, an open workspace loads
    // its handoffs: neither before the window has shown the overview.
    model.drive.start();
    QTRY_VERIFY(model.drive.loaded());
    // Gives handoffs or a restart that did not wait the time to start, so the zero counts below
    // mean something.
    QTest::qWait(300);
    QVERIFY(!followed);
    QCOMPARE(program_->callsOf(QStringLiteral("handoffs")), 0);
    QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 0);
    QVERIFY(model.drive.awaitingFirstFrame());
    model.drive.overviewShown();
    // The waiting work runs inside overviewShown(), in the same call, so this needs no event loop.
    // The commands it starts are waited for below.
    QVERIFY(followed);
    QVERIFY(!model.drive.awaitingFirstFrame());
    // Every overview loads the handoffs again (the restart brings another).
    QTRY_VERIFY_WITH_TIMEOUT(program_->callsOf(QStringLiteral("handoffs")) >= 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 1, 10000);
    // Once shown, later work runs at once.
    bool later = false;
    model.drive.afterOverviewShown([&later] { later = true; });
    QVERIFY(later);
  }

  void opensTheDriveFolder() {
    DriveUnderTest model(options());
    // No refresh came first: the folder's path follows from the workspace alone, so it can be
    // opened before any overview.
    model.drive.openFolder();
    QCOMPARE(opened_, QStringList{QStringLiteral("/home/ann/OltoDrive")});
    QVERIFY(model.session.notice().isEmpty());
  }

  // No file manager took the folder: the notice says so and the path is
  // on the clipboard instead.
  void aFolderNoFileManagerOpenedIsOfferedAsItsPath() {
    DriveSetup setup = options();
    QStringList copied;
    setup.session.copyText = [&copied](const QString& text) { copied.append(text); };
    setup.drive.services.openFolder = [](const QString&, const std::function<void()>& failed) {
      failed();
      return true;
    };
    DriveUnderTest model(std::move(setup));
    model.drive.openFolder();
    QCOMPARE(model.session.notice(), QStringLiteral("No file manager opened ~/OltoDrive. Its path is copied: paste it "
                                                    "into a file manager or a terminal"));
    QVERIFY(model.session.noticeIsError());
    // The clipboard gets the full path, while the notice shows it with "~".
    QCOMPARE(copied, QStringList{QStringLiteral("/home/ann/OltoDrive")});
  }

  // Started means the command runs in a terminal; any other answer, or
  // none to ask, shows the commands to type by hand until the workspace
  // reads as unlocked.
  void unlockSaysWhetherTheTerminalRunsTheCommand() {
    // options() provides no openTerminal service, so unlock() fails at once and falls back to the
    // commands typed by hand.
    DriveUnderTest model(options());
    model.drive.unlock();
    QVERIFY(model.session.noticeIsError());
    const QString failed =
        QStringLiteral("Couldn’t open a terminal. Run the command below in one and type your passphrase twice");
    QCOMPARE(model.session.notice(), failed);
    // Joined with "&&", so the second command runs only if the login before it succeeded.
    const QString byHand = model.drive.unlockCommands(true).join(QStringLiteral(" && "));
    QCOMPARE(model.drive.unlockByHand(), byHand);
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false"));
    model.drive.refresh();
    // An overview that reads as unlocked takes the hint away; the user does not have to dismiss
    // it.
    QTRY_VERIFY(model.drive.unlockByHand().isEmpty());

    for (const bool opened : {false, true}) {
      DriveSetup given = options();
      QStringList asked;
      // Answers 50 ms later, as a terminal would. The timer holds copies of answer and opened
      // because this function has returned by then.
      given.drive.services.openTerminal = [&asked, opened](const QString& commandLine,
                                                           std::function<void(bool)> answer) {
        asked.append(commandLine);
        QTimer::singleShot(50, [answer, opened] { answer(opened); });
      };
      DriveUnderTest terminal(std::move(given));
      terminal.drive.unlock();
      // Until the terminal has answered, nothing is said either way.
      QVERIFY(terminal.session.notice().isEmpty());
      QTRY_VERIFY(!terminal.session.notice().isEmpty());
      QCOMPARE(asked, QStringList{terminal.drive.unlockCommandLine()});
      QCOMPARE(terminal.session.noticeIsError(), !opened);
      QCOMPARE(terminal.session.notice(), opened ? QStringLiteral("Type your passphrase in the terminal, then press Enter")
                                                 : failed);
      // The commands appear only when the terminal did not open. They equal byHand because both
      // models use the default workspace and the same program.
      QCOMPARE(terminal.drive.unlockByHand(), opened ? QString() : byHand);
    }

    // Another workspace: the commands named the old one.
    model.drive.unlock();
    QVERIFY(!model.drive.unlockByHand().isEmpty());
    model.drive.chooseWorkspace(QStringLiteral("/elsewhere"));
    QVERIFY(model.drive.unlockByHand().isEmpty());
  }

  // The commands to type name the program as the shell finds it and the
  // workspace below "~", and a shell splits them into the arguments meant.
  void unlockCommandsAreTheOnesAUserTypes() {
    QTemporaryDir bin;
    // A link with the program's usual name in a folder of its own; with that folder as PATH, the
    // short name leads to the scripted program.
    QVERIFY(QFile::link(program_->path(), bin.filePath(QStringLiteral("olto-drive"))));
    struct Case {
      QString path;
      QString workspace;
      QString typedProgram;
      QString typedWorkspace;
    };
    // The first row finds the program on PATH, so its short name and "~" are enough. In the other
    // two PATH does not lead to it, so the full path is typed. A space forces quotes, and "~" is
    // not expanded inside quotes, so that path is written out. A quote within the name closes the
    // string, adds an escaped quote and opens it again.
    const std::vector<Case> cases = {
        {bin.path(), QStringLiteral("/home/ann/.quenlatch/workspace"), QStringLiteral("olto-drive"),
         QStringLiteral("~/.quenlatch/workspace")},
        {QString(), QStringLiteral("/home/ann/My Work"), program_->path(), QStringLiteral("'/home/ann/My Work'")},
        {QStringLiteral("/nowhere"), QStringLiteral("/srv/it's"), program_->path(), QStringLiteral("'/srv/it'\\''s'")},
    };
    for (const Case& c : cases) {
      DriveSetup given = options();
      given.drive.environment.insert(QStringLiteral("PATH"), c.path);
      DriveUnderTest model(std::move(given));
      model.drive.chooseWorkspace(c.workspace);
      const QString prefix = c.typedProgram + QStringLiteral(" --workspace ") + c.typedWorkspace;
      QCOMPARE(model.drive.unlockCommands(true), (QStringList{prefix + QStringLiteral(" auth login --passphrase-stdin"),
                                                        prefix + QStringLiteral(" --passphrase-stdin status")}));
      for (const QString& command : model.drive.unlockCommands(true)) {
        QProcess shell;
        QProcessEnvironment environment;
        // The shell expands "~" from HOME, so it must match the model's home:
        // "~/.quenlatch/workspace" becomes "/home/ann/.quenlatch/workspace".
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/ann"));
        shell.setProcessEnvironment(environment);
        // The command is not run: its words become arguments of printf, which writes each on a
        // line of its own.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + command});
        QVERIFY(shell.waitForFinished());
        const QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Word 0 is the program, so words 1 and 2 are the option and its value. The path must come
        // back as one word, spaces and quotes intact.
        QCOMPARE(words.mid(1, 2), (QStringList{QStringLiteral("--workspace"), c.workspace}));
      }
    }
  }

  // Calls driveAction() directly on decoded records, with no model or program involved.
  void decidesTheDriveButton() {
    struct Case {
      QByteArray overview;
      bool busy;
      DriveAction expected;
    };
    // A native mount gives Unmount, a folder that is only synchronized gives Detach and one that
    // is neither gives Mount, whatever the last argument says. The final row repeats the second
    // with the session busy, and busy wins.
    const std::vector<Case> cases = {
        {overviewJson(false, false, false, "false"), false, DriveAction::Setup},
        {overviewJson(true, true, true, "true"), false, DriveAction::Unmount},
        {overviewJson(true, false, false, "true"), false, DriveAction::Mount},
        {overviewJson(true, false, true, "false"), false, DriveAction::Detach},
        {overviewJson(true, false, true, "true"), false, DriveAction::Detach},
        {overviewJson(true, false, false, "null"), false, DriveAction::Mount},
        {overviewJson(true, true, true, "true"), true, DriveAction::None},
    };
    for (const Case& example : cases) {
      const auto overview = records::decodeOverview(example.overview.toStdString());
      // Checked before the record is used, so a row that does not decode fails here and is not
      // dereferenced.
      QVERIFY(overview.has_value());
      QCOMPARE(driveAction(*overview, example.busy), example.expected);
    }
    // With no overview yet the button offers setup, unless an action is already running.
    QCOMPARE(driveAction(std::nullopt, false), DriveAction::Setup);
    QCOMPARE(driveAction(std::nullopt, true), DriveAction::None);
    auto locked = *records::decodeOverview(overviewJson(true, false, false, "true").toStdString());
    // The same record gives Mount while authorized, as the third row shows; taking the
    // authorization away leaves nothing to press.
    locked.authorized = false;
    QCOMPARE(driveAction(locked, false), DriveAction::None);
  }
};

}  // namespace olto_app

// The event loop this provides serves the timers and child processes; no test here needs a
// display.
QTEST_GUILESS_MAIN(olto_app::DriveModelTest)
#include "drive_model_test.moc"
