// DriveModel's rules against a scripted stand-in for olto-drive: answers
// out of order, answers for a workspace left behind, notices and their
// timing, stale figures, the one-shot remount, the user's unmount, the
// daemon restart after the program changed, and the argument vectors.

#include "model/drive/drive_model.hpp"

#include <utime.h>

#include <QTemporaryDir>
#include <QtTest>

#include "model/drive/drive_button.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using namespace std::chrono_literals;
using testing::overviewJson;
using testing::ScriptedProgram;

class DriveModelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;
  std::unique_ptr<ScriptedProgram> program_;
  QStringList opened_;

  DriveModelOptions options(const QString& settings = QStringLiteral("settings.ini")) {
    DriveModelOptions options;
    const QString path = program_->path();
    options.locateProgram = [path] { return path; };
    options.settingsFile = directory_.filePath(settings);
    options.home = QStringLiteral("/home/ann");
    options.environment = QProcessEnvironment();
    options.services.openFolder = [this](const QString& folder) {
      opened_.append(folder);
      return true;
    };
    return options;
  }

  static bool idle(const DriveModel& model) { return model.busy().isEmpty(); }

 private slots:
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false"));
    QFile::remove(directory_.filePath(QStringLiteral("settings.ini")));
    opened_.clear();
  }

  void appliesOnlyTheLatestRefresh() {
    program_->answer(QStringLiteral("overview.1.sleep"), "1.5");
    program_->answer(QStringLiteral("overview.1.out"), overviewJson(true, false, false, "false", QStringLiteral("/first")));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false", QStringLiteral("/second")));
    DriveModel model(options());
    model.refresh();
    // The first command is the slow one: the second starts once it runs.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("overview")), 1);
    model.refresh();
    QTRY_VERIFY(model.loaded());
    QCOMPARE(model.overviewRecord()->workspace->root, std::string("/second"));
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("overview")), 2, 10000);
    QTest::qWait(2000);
    QCOMPARE(model.overviewRecord()->workspace->root, std::string("/second"));
  }

  void dropsAnswersForAWorkspaceLeftBehind() {
    program_->answer(QStringLiteral("overview.1.sleep"), "1.5");
    program_->answer(QStringLiteral("overview.1.out"), overviewJson(true, false, false, "false", QStringLiteral("/old")));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false", QStringLiteral("/new")));
    DriveModel model(options());
    model.refresh();
    QTRY_COMPARE(program_->callsOf(QStringLiteral("overview")), 1);
    model.chooseWorkspace(QStringLiteral("/home/ann/projects/other"));
    QTRY_VERIFY(model.overviewRecord().has_value());
    QTest::qWait(2000);
    QCOMPARE(model.overviewRecord()->workspace->root, std::string("/new"));
  }

  void theDriveFolderFollowsTheWorkspace() {
    DriveModel model(options());
    QCOMPARE(model.mountPath(), QStringLiteral("/home/ann/OltoDrive"));
    model.chooseWorkspace(QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(model.mountPath(), QStringLiteral("/home/ann/OltoDrive-other"));
    QCOMPARE(model.notice(), QStringLiteral("Workspace updated to ~/projects/other"));
    model.chooseWorkspace(QStringLiteral("/home/ann/.quenlatch/workspace"));
    QCOMPARE(model.mountPath(), QStringLiteral("/home/ann/OltoDrive"));
    model.chooseWorkspace(QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(model.mountPath(), QStringLiteral("/home/ann/OltoDrive-other"));
    DriveModel reopened(options());
    QCOMPARE(reopened.workspacePath(), QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(reopened.mountPath(), QStringLiteral("/home/ann/OltoDrive-other"));
    reopened.resetWorkspaceToDefault();
    QCOMPARE(reopened.mountPath(), QStringLiteral("/home/ann/OltoDrive"));
  }

  void theWorkspacePanelOpensInTheCurrentWorkspace() {
    DriveModelOptions given = options();
    QList<FolderRequest> asked;
    std::optional<QString> answer;
    given.services.chooseFolder = [&](const FolderRequest& request, PanelAnswer chosen) {
      asked.append(request);
      chosen(answer);
    };
    DriveModel model(std::move(given));
    model.askForWorkspace();
    QCOMPARE(model.workspacePath(), QStringLiteral("/home/ann/.quenlatch/workspace"));
    QVERIFY(model.notice().isEmpty());
    answer = QStringLiteral("/home/ann/projects/other");
    model.askForWorkspace();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].acceptLabel, QStringLiteral("Use Workspace"));
    QCOMPARE(asked[1].startFolder, QStringLiteral("/home/ann/.quenlatch/workspace"));
    QCOMPARE(model.workspacePath(), QStringLiteral("/home/ann/projects/other"));
    QCOMPARE(model.notice(), QStringLiteral("Workspace updated to ~/projects/other"));
    model.askForWorkspace();
    QCOMPARE(asked[2].startFolder, QStringLiteral("/home/ann/projects/other"));
  }

  void aFirstFailureIsShownAndLaterOnesMarkTheOverviewStale() {
    program_->answer(QStringLiteral("overview.err"), "workspace is unavailable: unavailable: daemon gone\n");
    DriveModel model(options());
    model.refresh();
    QTRY_VERIFY(model.loaded());
    QCOMPARE(model.notice(), QStringLiteral("Daemon gone"));
    QVERIFY(model.noticeIsError());
    QVERIFY(!model.overview().isValid());

    program_->forget(QStringLiteral("overview.err"));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false"));
    model.refresh();
    QTRY_VERIFY(model.overviewRecord().has_value());
    QTRY_VERIFY(model.notice().isEmpty());
    program_->answer(QStringLiteral("overview.err"), "unavailable: daemon gone\n");
    for (int failure = 1; failure <= 2; ++failure) {
      model.refresh();
      QTRY_COMPARE(program_->callsOf(QStringLiteral("overview")), 2 + failure);
      QTest::qWait(300);
      QVERIFY(!model.overviewStale());
    }
    model.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(model.overviewStale(), 10000);
    QVERIFY(model.overviewRecord().has_value());
    QVERIFY(model.notice().isEmpty());
  }

  void aLockedWorkspaceSaysSoWithoutAnErrorNotice() {
    program_->answer(QStringLiteral("overview.err"), "invalid request: passphrase required\n");
    DriveModel model(options());
    model.refresh();
    QTRY_VERIFY(model.loaded());
    QVERIFY(model.locked());
    QVERIFY(model.notice().isEmpty());
  }

  void noticesClearThemselvesWithoutClearingANewerOne() {
    DriveModelOptions timed = options();
    timed.informationNotice = 300ms;
    timed.errorNotice = 60s;
    DriveModel model(std::move(timed));
    model.show(QStringLiteral("first"), false);
    model.show(QStringLiteral("second"), true);
    QTest::qWait(1000);
    QCOMPARE(model.notice(), QStringLiteral("second"));
    model.dismissNotice();
    QVERIFY(model.notice().isEmpty());
    model.show(QStringLiteral("third"), false);
    QTRY_VERIFY_WITH_TIMEOUT(model.notice().isEmpty(), 10000);
  }

  void performRunsOneActionAtATimeAndShowsItsReply() {
    program_->answer(QStringLiteral("unmount.sleep"), "1");
    program_->answer(QStringLiteral("unmount.out"), R"({"type": "text", "data": "native mount unmounted"})");
    DriveModel model(options());
    QVERIFY(model.perform(QStringLiteral("Unmounting…"), {QStringLiteral("unmount")}, std::nullopt));
    QCOMPARE(model.busy(), QStringLiteral("Unmounting…"));
    QVERIFY(!model.perform(QStringLiteral("Other…"), {QStringLiteral("unmount")}, std::nullopt));
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(model.notice(), QStringLiteral("native mount unmounted"));
    QCOMPARE(program_->callsOf(QStringLiteral("unmount")), 1);
  }

  // A failed sync after which the head has not moved saved nothing: it says
  // why (the one that saved is in sync_backup_program_test).
  void syncNoticesSayWhatWasSaved() {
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
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, true, "false"));
    for (const Case& c : cases) {
      program_->forget(QStringLiteral("sync.err"));
      program_->forget(QStringLiteral("sync.out"));
      if (c.error) {
        program_->answer(QStringLiteral("sync.err"), c.error);
      } else {
        program_->answer(QStringLiteral("sync.out"), c.output);
      }
      DriveModel model(options());
      QSignalSpy applied(&model, &DriveModel::overviewChanged);
      model.refresh();
      QVERIFY(applied.wait(10000));
      model.sync();
      QCOMPARE(model.busy(), QStringLiteral("Syncing…"));
      QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
      // A failure is told once the overview after it has been read.
      QTRY_COMPARE_WITH_TIMEOUT(model.notice(), c.notice, 10000);
      QCOMPARE(model.noticeIsError(), c.isError);
    }
  }

  void loadsTheNewestHandoffAndCopiesItsPrompt() {
    program_->answer(QStringLiteral("handoffs.1.out"), R"({"type": "handoffs", "data": [{"handoff_id": "h-1",
      "objective": "ship the parser", "base_revision": "9", "result_revision": 12, "validation": "tests pass",
      "next_action": "review", "created_at": "2026-12-17T00:00:00Z"}]})");
    program_->answer(QStringLiteral("handoffs.2.err"), "workspace is unavailable: daemon stopped\n");
    QStringList copied;
    DriveModelOptions given = options();
    given.services.copyText = [&copied](const QString& text) { copied.append(text); };
    DriveModel model(std::move(given));
    QSignalSpy loaded(&model, &DriveModel::handoffsChanged);
    model.refresh();
    QVERIFY(loaded.wait(10000));
    QVERIFY(program_->calls().contains(QStringLiteral("--workspace /home/ann/.quenlatch/workspace handoffs --limit 1")));
    QCOMPARE(model.handoffs().size(), std::size_t{1});
    const QVariantMap shown = model.handoffsVariant().value(0).toMap();
    QCOMPARE(shown.value(QStringLiteral("result_revision")).toString(), QStringLiteral("12"));
    model.copyHandoffPrompt(shown);
    QCOMPARE(copied.value(0), QStringLiteral("Continue this Olto Drive handoff (rev 12):\n- Objective: ship the parser\n"
                                             "- Validation: tests pass\n- Next action: review\n\n"
                                             "Start by calling `workspace_brief` and `memory_recall` via the olto-drive "
                                             "MCP server."));
    QCOMPARE(model.notice(), QStringLiteral("Handoff prompt copied to clipboard"));
    // A failed load keeps what is shown; another workspace empties it.
    model.loadHandoffs();
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("handoffs")), 2, 10000);
    QTest::qWait(200);
    QCOMPARE(model.handoffs().size(), std::size_t{1});
    model.chooseWorkspace(QStringLiteral("/elsewhere"));
    QVERIFY(model.handoffs().empty());
  }

  void reconnectsALostDriveOnceAndNeverAfterTheUsersUnmount() {
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "true"));
    program_->answer(QStringLiteral("mount.err"), "unavailable: could not mount\n");
    DriveModel model(options());
    model.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("mount")), 1, 10000);
    QTRY_VERIFY(idle(model));
    for (int refresh = 0; refresh < 3; ++refresh) {
      model.refresh();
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
    model.refresh();
    QTRY_COMPARE(model.driveActionName(), QStringLiteral("unmount"));
    model.toggleMount();
    QTRY_VERIFY(idle(model));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "true"));
    DriveModel restarted(options());
    restarted.refresh();
    QTRY_VERIFY(restarted.loaded());
    model.refresh();
    QTest::qWait(1000);
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 1);
    QCOMPARE(restarted.driveActionName(), QStringLiteral("mount"));
    // The user's own mount succeeds: the next overview shows it mounted.
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    restarted.toggleMount();
    QTRY_COMPARE(program_->callsOf(QStringLiteral("setup")), 1);
    QTRY_VERIFY(idle(restarted));
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 1);
  }

  void reconnectOnlyMountsAndCreateOnlyWhereNoWorkspaceExists() {
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    DriveModel model(options());
    QVERIFY(!model.canReconnect());
    model.reconnectDrive();
    model.createDrive();
    QTest::qWait(300);
    QVERIFY(program_->calls().isEmpty());
    model.refresh();
    QTRY_VERIFY(model.loaded());
    QVERIFY(!model.canReconnect());
    model.reconnectDrive();
    model.createDrive();
    QTest::qWait(300);
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 0);
    QCOMPARE(program_->callsOf(QStringLiteral("setup")), 0);
  }

  // The drive button sets the drive up wherever it is not mounted or linked:
  // before any overview, and for an open workspace whose folder is not
  // mounted. Setup never remakes a workspace; failing on one that exists
  // leaves no unfinished setup behind.
  void theDriveButtonSetsUpAnUnmountedDrive() {
    program_->answer(QStringLiteral("setup.1.err"), "workspace is unavailable: mount failed\n");
    DriveModel model(options());
    QCOMPARE(model.driveActionName(), QStringLiteral("setup"));
    model.toggleMount();
    QCOMPARE(model.busy(), QStringLiteral("Connecting…"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(model.notice(), QStringLiteral("Mount failed"));
    QVERIFY(!model.setupUnfinished());

    QTRY_VERIFY_WITH_TIMEOUT(model.overviewRecord().has_value(), 10000);
    QCOMPARE(model.driveActionName(), QStringLiteral("mount"));
    model.toggleMount();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(program_->callsOf(QStringLiteral("setup")), 2);
    QCOMPARE(program_->callsOf(QStringLiteral("mount")), 0);
    QVERIFY(program_->calls().contains(
        QStringLiteral("--workspace /home/ann/.quenlatch/workspace setup --destination /home/ann/OltoDrive")));
    QCOMPARE(model.notice(), QStringLiteral("Your drive is ready at ~/OltoDrive"));
    QVERIFY(!model.noticeIsError());
  }

  // The overview's error is the drive's state: it stays as long as the
  // overview reports it, not for a notice's time, and goes when mended.
  void theOverviewsErrorStaysUntilTheOverviewDropsIt() {
    DriveModelOptions timed = options();
    timed.errorNotice = 100ms;
    program_->answer(QStringLiteral("overview.out"),
                     overviewJson(true, true, true, "true", QStringLiteral("/w"),
                                  ", \"error\": \"left out 'a\\nb': its name holds a line break\""));
    DriveModel model(std::move(timed));
    model.refresh();
    QTRY_VERIFY(model.loaded());
    QCOMPARE(model.driveError(), QStringLiteral("left out 'a\nb': its name holds a line break"));
    QTest::qWait(300);
    QSignalSpy applied(&model, &DriveModel::overviewChanged);
    model.refresh();
    QVERIFY(applied.wait(10000));
    QVERIFY(!model.driveError().isEmpty());
    QVERIFY(model.notice().isEmpty());
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    model.refresh();
    QVERIFY(applied.wait(10000));
    QVERIFY(model.driveError().isEmpty());
  }

  // A keyring that refuses the owner's credential at first run leaves the
  // workspace made but closed: it is set up again, never unlocked with a
  // passphrase nobody chose, also after a restart of the app.
  void aSetupTheKeyringRefusedIsSetUpAgainNotUnlocked() {
    program_->answer(QStringLiteral("overview.1.out"), overviewJson(false, false, false, "false"));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false")
                                                         .replace(R"("authorized": true)", R"("authorized": false)"));
    program_->answer(QStringLiteral("setup.1.err"),
                     "permission denied: the Secret Service refused to store the local owner credential\n");
    DriveModel model(options());
    QSignalSpy applied(&model, &DriveModel::overviewChanged);
    model.refresh();
    QVERIFY(applied.wait(10000));
    model.createDrive();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.overviewRecord()->workspace_exists, 10000);
    QVERIFY(model.setupUnfinished());
    QVERIFY(!model.locked());
    {
      DriveModel restarted(options());
      QSignalSpy restartedApplied(&restarted, &DriveModel::overviewChanged);
      restarted.refresh();
      QVERIFY(restartedApplied.wait(10000));
      QVERIFY(restarted.setupUnfinished());
      QVERIFY(!restarted.locked());
    }

    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    model.createDrive();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(program_->callsOf(QStringLiteral("setup")), 2);
    QCOMPARE(model.notice(), QStringLiteral("Your drive is ready at ~/OltoDrive"));
    QTRY_VERIFY_WITH_TIMEOUT(model.overviewRecord()->authorized, 10000);
    QVERIFY(!model.setupUnfinished());
    QVERIFY(!model.locked());
  }

  void restartsTheDaemonOnceWhenTheProgramChangesAndNotWhileMounted() {
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, true, "true"));
    {
      DriveModel model(options());
      model.start();
      QTRY_VERIFY(model.loaded());
      QTest::qWait(300);
      QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 0);
      program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, false, "false"));
      model.refresh();
      QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 1, 10000);
    }
    {
      DriveModel same(options());
      same.start();
      QTRY_VERIFY(same.loaded());
      QTest::qWait(300);
      QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 1);
    }
    // An older file is a replacement all the same.
    const utimbuf past{1000000000, 1000000000};
    QCOMPARE(::utime(QFile::encodeName(program_->path()).constData(), &past), 0);
    DriveModel downgraded(options());
    downgraded.start();
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 2, 10000);
  }

  // The old daemon may be what the replaced program cannot talk to.
  void aFailedRefreshDoesNotHoldUpTheDaemonRestart() {
    program_->answer(QStringLiteral("overview.err"), "daemon protocol mismatch\n");
    DriveModel model(options());
    model.start();
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(program_->callsOf(QStringLiteral("overview")) >= 2, 10000);
    QTest::qWait(300);
    QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 1);
  }

  void theLoadsAnOverviewSetsOffWaitForTheWindowToShowIt() {
    DriveModelOptions awaiting = options();
    awaiting.awaitFirstFrame = true;
    DriveModel model(std::move(awaiting));
    bool followed = false;
    model.afterOverviewShown([&followed] { followed = true; });
    // A replaced program would restart the daemon, an open workspace loads
    // its handoffs: neither before the window has shown the overview.
    model.start();
    QTRY_VERIFY(model.loaded());
    QTest::qWait(300);
    QVERIFY(!followed);
    QCOMPARE(program_->callsOf(QStringLiteral("handoffs")), 0);
    QCOMPARE(program_->callsOf(QStringLiteral("shutdown")), 0);
    QVERIFY(model.awaitingFirstFrame());
    model.overviewShown();
    QVERIFY(followed);
    QVERIFY(!model.awaitingFirstFrame());
    // Every overview loads the handoffs again (the restart brings another).
    QTRY_VERIFY_WITH_TIMEOUT(program_->callsOf(QStringLiteral("handoffs")) >= 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(program_->callsOf(QStringLiteral("shutdown")), 1, 10000);
    // Once shown, later work runs at once.
    bool later = false;
    model.afterOverviewShown([&later] { later = true; });
    QVERIFY(later);
  }

  // A window on screen shows the sheet at once; without one the sheet waits
  // until the window takes it, and shows a turn later.
  void aSheetWaitsOnlyWhileNoWindowIsShown() {
    bool shown = false;
    DriveModelOptions given = options();
    given.services.mainWindowShown = [&shown] { return shown; };
    DriveModel model(std::move(given));
    QSignalSpy asked(&model, &DriveModel::mainWindowRequested);
    model.requestSheet(QStringLiteral("boxes"));
    QCOMPARE(model.pendingSheet(), QStringLiteral("boxes"));
    QCOMPARE(model.activeSheet(), QString());
    QCOMPARE(asked.size(), 1);
    model.consumePendingSheetIfNeeded();
    QCOMPARE(model.pendingSheet(), QString());
    QCOMPARE(model.activeSheet(), QString());
    QTRY_COMPARE(model.activeSheet(), QStringLiteral("boxes"));

    shown = true;
    model.requestSheet(QStringLiteral("recall"));
    QCOMPARE(model.activeSheet(), QStringLiteral("recall"));
    QCOMPARE(model.pendingSheet(), QString());
    QCOMPARE(asked.size(), 2);
  }

  void opensTheDriveFolder() {
    DriveModel model(options());
    model.openFolder();
    QCOMPARE(opened_, QStringList{QStringLiteral("/home/ann/OltoDrive")});
  }

  // Started means the command runs in a terminal; any other answer, or
  // none to ask, shows the command to run by hand.
  void unlockSaysWhetherTheTerminalRunsTheCommand() {
    DriveModel model(options());
    model.unlock();
    QVERIFY(model.noticeIsError());
    QVERIFY(model.notice().startsWith(QStringLiteral("Couldn’t open a terminal. Run sh -c ")));
    QVERIFY(model.notice().contains(QStringLiteral("auth login --passphrase-stdin")));
    QVERIFY(model.notice().contains(QStringLiteral("--passphrase-stdin status")));

    for (const bool opened : {false, true}) {
      DriveModelOptions given = options();
      QStringList asked;
      given.services.openTerminal = [&asked, opened](const QString& commandLine, std::function<void(bool)> answer) {
        asked.append(commandLine);
        QTimer::singleShot(50, [answer, opened] { answer(opened); });
      };
      DriveModel terminal(std::move(given));
      terminal.unlock();
      QVERIFY(terminal.notice().isEmpty());
      QTRY_VERIFY(!terminal.notice().isEmpty());
      QCOMPARE(asked, QStringList{terminal.unlockCommandLine()});
      QCOMPARE(terminal.noticeIsError(), !opened);
      QCOMPARE(terminal.notice(), opened ? QStringLiteral("Type your passphrase in the terminal, then press Enter")
                                         : QStringLiteral("Couldn’t open a terminal. Run ") +
                                               terminal.unlockCommandLine() + QStringLiteral(" yourself"));
    }
  }

  void decidesTheDriveButton() {
    struct Case {
      QByteArray overview;
      bool busy;
      DriveAction expected;
    };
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
      QVERIFY(overview.has_value());
      QCOMPARE(driveAction(*overview, example.busy), example.expected);
    }
    QCOMPARE(driveAction(std::nullopt, false), DriveAction::Setup);
    QCOMPARE(driveAction(std::nullopt, true), DriveAction::None);
    auto locked = *records::decodeOverview(overviewJson(true, false, false, "true").toStdString());
    locked.authorized = false;
    QCOMPARE(driveAction(locked, false), DriveAction::None);
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::DriveModelTest)
#include "drive_model_test.moc"
