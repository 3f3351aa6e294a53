// The app's one list of actions over DriveModel and its neighbours, against
// a scripted stand-in for olto-drive (a signed-in account cannot happen for
// real here): what each menu lists, the enabled states as the drive's state
// changes, the shortcuts, and running an action where it was chosen.

#include "model/app_actions.hpp"

#include <QTemporaryDir>
#include <QtTest>

#include "model/account/account_model.hpp"
#include "model/account/backup_actions.hpp"
#include "model/account/recovery_model.hpp"
#include "model/drive/drive_model.hpp"
#include "model/launch_at_login.hpp"
#include "model/release_check.hpp"
#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::overviewJson;
using testing::ScriptedProgram;

namespace {

// Flattens a menu to its labels, with "-" for a separator, so that order and grouping are compared
// in one list.
QStringList texts(const QVariantList& items) {
  QStringList list;
  for (const QVariant& item : items) {
    const QVariantMap map = item.toMap();
    list.append(map.value(QStringLiteral("separator")).toBool() ? QStringLiteral("-")
                                                                : map.value(QStringLiteral("text")).toString());
  }
  return list;
}

// Finds an entry by its action number. An action that is not listed gives an empty map, which the
// tests use to show its absence; entries without a key, such as the email line, match nothing.
QVariantMap item(const QVariantList& items, WindowAction action) {
  for (const QVariant& entry : items) {
    if (entry.toMap().value(QStringLiteral("key")) == static_cast<int>(action)) {
      return entry.toMap();
    }
  }
  return {};
}

// Reads the action list itself, not a menu. An action missing from it aborts the run, so it cannot
// pass for a disabled one.
bool enabled(const AppActions& actions, WindowAction id) {
  for (const AppAction& action : actions.actions()) {
    if (action.action == id) {
      return action.enabled;
    }
  }
  qFatal("no action %d", static_cast<int>(id));
}

// A fragment, not a whole object: the leading comma lets it follow the other members when it is
// handed to overviewJson.
const QString kSignedIn = QStringLiteral(R"(, "account": {"signed_in": true, "profile": {"email": "ada@example.com",
  "display_name": "Ada", "organization": "", "role": "", "verification_required": false, "api_url": "",
  "expires_at": ""}})");

// The action list and the models it reads, wired as the app wires them.
struct ActionsUnderTest {
  // Members are initialised in declaration order, whatever the order written here. The model must
  // come first because the others are built from its session and drive, recovery must precede
  // backups, and actions comes last because it takes nearly all of them.
  explicit ActionsUnderTest(DriveSetup setup)
      : model(std::move(setup)),
        release(model.session, model.drive, {}),
        account(model.session, model.sheets, model.drive, nullptr),
        recovery(model.session, model.drive, SecretServices{}),
        backups(model.session, model.drive.services(), recovery),
        launchAtLogin(model.session, model.drive.services()),
        actions(model.session, model.sheets, model.drive, release, account, backups, launchAtLogin) {}

  DriveUnderTest model;
  ReleaseCheck release;
  AccountModel account;
  RecoveryModel recovery;
  BackupActions backups;
  LaunchAtLogin launchAtLogin;
  AppActions actions;
};

}  // namespace

class AppActionsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;
  // There is no per-test reset here, so call counts, saves_ and opened_ add up across the tests.
  // Checks for an exact count of 1 hold because no earlier test makes that call; other checks take
  // a count first and compare against it.
  ScriptedProgram program_;
  QList<SaveRequest> saves_;
  QStringList opened_;
  // Empty until the setter runs, so a test can tell "never set" from "set to false".
  std::optional<bool> launchAtLogin_;

  DriveSetup options() {
    DriveSetup setup;
    const QString path = program_.path();
    setup.session.locateProgram = [path] { return path; };
    setup.drive.settingsFile = directory_.filePath(QStringLiteral("settings.ini"));
    // Starts from no variables instead of copying those of the process that runs the tests.
    setup.drive.environment = QProcessEnvironment();
    // Records the request and answers at once with no file, as if the panel were cancelled. A
    // backup therefore goes as far as the panel and starts no command.
    setup.drive.services.chooseSaveFile = [this](const SaveRequest& request, PanelAnswer chosen) {
      saves_.append(request);
      chosen(std::nullopt);
    };
    setup.drive.services.openFolder = [this](const QString& folder, const std::function<void()>&) {
      opened_.append(folder);
      return true;
    };
    setup.drive.services.launchAtLoginEnabled = [this] { return launchAtLogin_.value_or(false); };
    // Stores the value that the getter above reads back, which lets the menu's check mark follow a
    // run of the action.
    setup.drive.services.setLaunchAtLogin = [this](bool enable) {
      launchAtLogin_ = enable;
      return std::optional<QString>();
    };
    return setup;
  }

  // Scripts the next overview and waits until the drive has applied it. The spy is connected
  // before the refresh so that the signal cannot be missed. A failed wait is recorded as a failure
  // but leaves only this helper, not the calling test.
  void load(DriveUnderTest& model, const QByteArray& overview) {
    program_.answer(QStringLiteral("overview.out"), overview);
    QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
    model.drive.refresh();
    QVERIFY(applied.wait(20000));
  }

 private slots:
  void eachMenuListsTheActionsInItsOrder() {
    ActionsUnderTest under(options());
    DriveUnderTest& model = under.model;
    AppActions& actions = under.actions;
    // These arguments describe a signed-out drive with a synchronized folder, the starting state
    // of most tests here.
    load(model, overviewJson(true, false, true, "false"));

    QCOMPARE(texts(actions.menu(ActionMenu::Tray)),
             QStringList({"Sync Now", "Refresh Status", "-", "Shared Memory Recall…", "Encrypted Boxes…",
                          "Coding Agents Hub…", "Activity & Guardrails…", "-", "Open Active Box in Files",
                          "Reconnect Drive", "Save Backup…", "Launch at Login", "-", "Settings…", "-",
                          "Quit Olto Drive"}));
    const QStringList header = {"Sync Now", "Refresh", "-", "Shared Memory Recall…", "Encrypted Boxes…",
                                "Coding Agents Hub…", "Activity & Guardrails…", "-", "Save Backup…",
                                "Export Diagnostics…", "-", "Settings…", "Check for Updates…", "-",
                                "Sign In to Cloud (Optional)…", "Quit Olto Drive"};
    QCOMPARE(texts(actions.windowMenu()), header);
    // Only the panel opens the window.
    QStringList panel = header;
    // In the header list, index 6 is "Activity & Guardrails…" and index 7 is the separator after
    // it. Inserting at 7 puts the new entry at the end of that group.
    panel.insert(7, QStringLiteral("Open Olto Drive Window"));
    QCOMPARE(texts(actions.panelMenu()), panel);
    QVERIFY(item(actions.menu(ActionMenu::Tray), WindowAction::LaunchAtLogin).value(QStringLiteral("checkable")).toBool());

    // Signed in: the account's email as a line that only informs, then "Sign Out".
    load(model, overviewJson(true, false, true, "false", QStringLiteral("/w"), kSignedIn.toUtf8().constData()));
    const QVariantList menu = actions.windowMenu();
    // Compares the last three entries by position from the end, so changes higher up in the menu
    // do not disturb this check.
    QCOMPARE(texts(menu).mid(texts(menu).size() - 3),
             QStringList({"ada@example.com", "Sign Out", "Quit Olto Drive"}));
    const QVariantMap email = menu[menu.size() - 3].toMap();
    // Without a key the line names no action, so choosing it could run nothing.
    QVERIFY(!email.contains(QStringLiteral("key")));
    QVERIFY(!email.value(QStringLiteral("enabled")).toBool());
  }

  void enabledStatesAndShortcutsFollowTheDrive() {
    ActionsUnderTest under(options());
    DriveUnderTest& model = under.model;
    AppActions& actions = under.actions;
    QSignalSpy changed(&actions, &AppActions::changed);
    // A window's shortcuts stay the same objects while their states change.
    QSignalSpy removed(actions.shortcutList(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(actions.shortcutList(), &QAbstractItemModel::modelReset);
    QSignalSpy flipped(actions.shortcutList(), &QAbstractItemModel::dataChanged);

    // No overview yet: nothing to sync or back up; refreshing always works.
    QVERIFY(!enabled(actions, WindowAction::Sync));
    QVERIFY(!enabled(actions, WindowAction::SaveBackup));
    QVERIFY(enabled(actions, WindowAction::Refresh));
    // The rows are a copy taken now. After the drive changes they must be fetched again, as the
    // check after the next load does.
    QVariantList shortcuts = actions.shortcutList()->rows();
    QCOMPARE(item(shortcuts, WindowAction::Sync).value(QStringLiteral("shortcut")), QStringLiteral("Ctrl+R"));
    QVERIFY(!item(shortcuts, WindowAction::Sync).value(QStringLiteral("enabled")).toBool());
    QVERIFY(item(shortcuts, WindowAction::Settings).value(QStringLiteral("everywhere")).toBool());
    QCOMPARE(item(shortcuts, WindowAction::Quit).value(QStringLiteral("shortcut")), QStringLiteral("Ctrl+Q"));
    // An action without a shortcut is left out of this list altogether, so the lookup comes back
    // empty.
    QVERIFY(item(shortcuts, WindowAction::Activity).isEmpty());

    // A synchronized folder syncs; a mounted drive does not, and reconnects only when unmounted.
    load(model, overviewJson(true, false, true, "false"));
    QVERIFY(!changed.isEmpty());
    QVERIFY(enabled(actions, WindowAction::Sync));
    QVERIFY(item(actions.shortcutList()->rows(), WindowAction::Sync).value(QStringLiteral("enabled")).toBool());
    QVERIFY(!flipped.isEmpty());
    // The state change must arrive as dataChanged alone. Removed or reset rows would mean that the
    // shortcut objects were built anew.
    QVERIFY(removed.isEmpty() && reset.isEmpty());
    QVERIFY(enabled(actions, WindowAction::SaveBackup));
    // A mounted drive: there is nothing to synchronize, and nothing to reconnect.
    load(model, overviewJson(true, true, false, "true"));
    QVERIFY(!enabled(actions, WindowAction::Sync));
    QVERIFY(!enabled(actions, WindowAction::Reconnect));
    load(model, overviewJson(true, false, false, "false"));
    QVERIFY(enabled(actions, WindowAction::Reconnect));

    // While an action runs, none that starts a command.
    model.session.setBusy(QStringLiteral("Syncing…"));
    for (const WindowAction id : {WindowAction::Sync, WindowAction::Reconnect, WindowAction::SaveBackup,
                                  WindowAction::ExportDiagnostics}) {
      QVERIFY(!enabled(actions, id));
    }
    QVERIFY(enabled(actions, WindowAction::Refresh));
    model.session.setBusy(QString());
    QVERIFY(enabled(actions, WindowAction::SaveBackup));

    // No workspace: no backup of it.
    load(model, overviewJson(false, false, false, "false"));
    QVERIFY(!enabled(actions, WindowAction::SaveBackup));
  }

  void runningReachesTheModel() {
    ActionsUnderTest under(options());
    DriveUnderTest& model = under.model;
    AppActions& actions = under.actions;
    load(model, overviewJson(true, false, true, "false"));

    // Loading has already called overview, so the count is taken first and one more call is
    // expected.
    const qsizetype refreshes = program_.callsOf(QStringLiteral("overview"));
    actions.run(WindowAction::Refresh, ActionMenu::Tray);
    QTRY_COMPARE_WITH_TIMEOUT(program_.callsOf(QStringLiteral("overview")), refreshes + 1, 20000);

    actions.run(WindowAction::Sync, ActionMenu::Tray);
    // The busy text is set before run() returns, so it can be checked before the event loop turns.
    QCOMPARE(model.session.busy(), QStringLiteral("Syncing…"));
    QTRY_VERIFY_WITH_TIMEOUT(model.session.busy().isEmpty(), 20000);
    QCOMPARE(program_.callsOf(QStringLiteral("sync")), 1);

    actions.run(WindowAction::Agents, ActionMenu::Tray);
    // Chosen from the tray, the sheet is kept as pending until the window takes it.
    QCOMPARE(model.sheets.pendingSheet(), QStringLiteral("agents"));
    actions.run(WindowAction::OpenFolder, ActionMenu::Tray);
    QCOMPARE(opened_.size(), 1);
    actions.run(WindowAction::SaveBackup, ActionMenu::Tray);
    QCOMPARE(saves_.size(), 1);
    actions.run(WindowAction::LaunchAtLogin, ActionMenu::Tray);
    QCOMPARE(launchAtLogin_, std::optional(true));
    QCOMPARE(item(actions.menu(ActionMenu::Tray), WindowAction::LaunchAtLogin).value(QStringLiteral("checked")),
             true);

    // A release check that runs disables its own action.
    program_.answer(QStringLiteral("release.sleep"), "2");
    actions.run(WindowAction::CheckUpdates, ActionMenu::Tray);
    QVERIFY(under.release.checkingUpdate());
    QVERIFY(!enabled(actions, WindowAction::CheckUpdates));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(actions, WindowAction::CheckUpdates), 20000);

    // A disabled action does nothing: no sync of a drive that is not a synchronized folder.
    load(model, overviewJson(true, true, false, "true"));
    actions.run(WindowAction::Sync, ActionMenu::Tray);
    QVERIFY(model.session.busy().isEmpty());
    // Still the one call from earlier in this test: the disabled action started nothing.
    QCOMPARE(program_.callsOf(QStringLiteral("sync")), 1);

    // Signing out needs a signed-in account, so the overview is replaced before the action runs.
    load(model, overviewJson(true, false, true, "false", QStringLiteral("/w"), kSignedIn.toUtf8().constData()));
    actions.run(WindowAction::SignOut, ActionMenu::Tray);
    QCOMPARE(model.session.busy(), QStringLiteral("Signing out…"));
    QTRY_VERIFY_WITH_TIMEOUT(model.session.busy().isEmpty(), 20000);
    QCOMPARE(program_.callsOf(QStringLiteral("account")), 1);
  }

  // A sheet opens at once on the window and waits for the window elsewhere;
  // the window's operations go to the shell; an action of the window chosen
  // on the panel waits for the window, chosen anywhere else it runs at once.
  void runFollowsWhereTheActionWasChosen() {
    ActionsUnderTest under(options());
    DriveUnderTest& model = under.model;
    AppActions& actions = under.actions;
    load(model, overviewJson(true, false, true, "false"));
    QSignalSpy windowAsked(&actions, &AppActions::windowRequested);
    QSignalSpy settings(&actions, &AppActions::settingsRequested);
    QSignalSpy quit(&actions, &AppActions::quitRequested);

    actions.run(WindowAction::Boxes, ActionMenu::Window);
    QCOMPARE(model.sheets.activeSheet(), QStringLiteral("boxes"));
    QCOMPARE(model.sheets.pendingSheet(), QString());
    for (const ActionMenu elsewhere : {ActionMenu::Panel, ActionMenu::Tray}) {
      // Clears the sheet left by the round before; otherwise the second round would find
      // "activity" already open.
      model.sheets.setActiveSheet({});
      actions.run(WindowAction::Activity, elsewhere);
      QCOMPARE(model.sheets.pendingSheet(), QStringLiteral("activity"));
      QCOMPARE(model.sheets.activeSheet(), QString());
      // Stands for the window arriving: it moves the pending sheet to the active one.
      model.sheets.consumePendingSheetIfNeeded();
      QCOMPARE(model.sheets.activeSheet(), QStringLiteral("activity"));
    }

    for (const ActionMenu menu : {ActionMenu::Window, ActionMenu::Panel, ActionMenu::Tray}) {
      actions.run(WindowAction::Settings, menu);
      actions.run(WindowAction::Quit, menu);
    }
    // One signal for each of the three menus: these two actions do the same wherever they are
    // chosen.
    QCOMPARE(settings.size(), 3);
    QCOMPARE(quit.size(), 3);

    // Earlier tests may have left requests in saves_, so the checks below compare with this count.
    const qsizetype saves = saves_.size();
    actions.run(WindowAction::SaveBackup, ActionMenu::Panel);
    actions.run(WindowAction::OpenWindow, ActionMenu::Panel);
    QCOMPARE(windowAsked.size(), 2);
    // The signal carries the chosen action, so the window can run it once it is there. The first
    // index picks the emission, the second its argument.
    QCOMPARE(windowAsked[0][0].value<WindowAction>(), WindowAction::SaveBackup);
    QCOMPARE(windowAsked[1][0].value<WindowAction>(), WindowAction::OpenWindow);
    QCOMPARE(saves_.size(), saves);
    actions.run(WindowAction::SaveBackup, ActionMenu::Window);
    actions.run(WindowAction::SaveBackup, ActionMenu::Tray);
    // From the window and from the tray the panel is asked for at once: two more requests, and no
    // further call for the window.
    QCOMPARE(saves_.size(), saves + 2);
    QCOMPARE(windowAsked.size(), 2);

    // A disabled action does nothing, wherever it was chosen.
    model.session.setBusy(QStringLiteral("Syncing…"));
    actions.run(WindowAction::SaveBackup, ActionMenu::Panel);
    actions.run(WindowAction::SaveBackup, ActionMenu::Tray);
    // Both counts are unchanged: the disabled action neither asked for the window nor opened the
    // panel.
    QCOMPARE(windowAsked.size(), 2);
    QCOMPARE(saves_.size(), saves + 2);
    model.session.setBusy(QString());
  }
};

}  // namespace olto_app

// Unlike the guiless tests, this one runs with a GUI application when Qt Gui is linked, so it
// needs a usable platform plugin.
QTEST_MAIN(olto_app::AppActionsTest)
#include "app_actions_test.moc"
