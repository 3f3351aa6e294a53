/*
 * Builds the app's commands from a snapshot of its models' state and runs the one that a menu or
 * shortcut names. A signal from a model leads to update(), which computes a fresh ActionState,
 * stops if it equals the old one, and otherwise rebuilds the action list and the shortcut rows
 * before it emits changed(). Menus are made on demand: menuItems() walks a fixed layout and looks
 * each entry up in that list. run() chooses the route of an action, which is a sheet, a signal to
 * the shell, or trigger(), where the model is called.
 */
#include "model/app_actions.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <QVariantMap>

#include "model/account/account_model.hpp"
#include "model/account/backup_actions.hpp"
#include "model/drive/drive_button.hpp"
#include "model/drive/drive_model.hpp"
#include "model/launch_at_login.hpp"
#include "model/release_check.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

// The menus' layouts: actions in order, none a separator. Of the account's
// two, the menu shows the one that applies.
constexpr std::optional<WindowAction> kSeparator;
// An empty optional marks a separator, so the stated size has to match the number of entries. A
// larger size would leave empty optionals at the end, each shown as one more separator.
constexpr std::array<std::optional<WindowAction>, 16> kTrayLayout = {
    WindowAction::Sync,       WindowAction::Refresh,   kSeparator,
    WindowAction::Recall,     WindowAction::Boxes,     WindowAction::Agents,
    WindowAction::Activity,   kSeparator,              WindowAction::OpenFolder,
    WindowAction::Reconnect,  WindowAction::SaveBackup, WindowAction::LaunchAtLogin,
    kSeparator,               WindowAction::Settings,  kSeparator,
    WindowAction::Quit};
// Shared by the window and the panel; menuItems() drops the entries that do not apply. Signed out,
// the panel keeps 17 of the 18 entries (no SignOut) and the window 16 (no OpenWindow either).
constexpr std::array<std::optional<WindowAction>, 18> kHeaderLayout = {
    WindowAction::Sync,       WindowAction::Refresh,           kSeparator,
    WindowAction::Recall,     WindowAction::Boxes,             WindowAction::Agents,
    WindowAction::Activity,   WindowAction::OpenWindow,        kSeparator,
    WindowAction::SaveBackup, WindowAction::ExportDiagnostics, kSeparator,
    WindowAction::Settings,   WindowAction::CheckUpdates,      kSeparator,
    WindowAction::SignIn,     WindowAction::SignOut,           WindowAction::Quit};

// A toggle that is off and a plain command both give checked = false; checkable tells them apart.
// The compact text falls back to the full one, so with compact set Refresh reads "Refresh" while
// Sync stays "Sync Now".
QVariantMap actionItem(const AppAction& action, bool compact) {
  return {{QStringLiteral("key"), static_cast<int>(action.action)},
          {QStringLiteral("text"), compact && !action.compactText.isEmpty() ? action.compactText : action.text},
          {QStringLiteral("shortcut"), action.shortcut},
          {QStringLiteral("enabled"), action.enabled},
          {QStringLiteral("checkable"), action.checked.has_value()},
          {QStringLiteral("checked"), action.checked.value_or(false)}};
}

// Disabled actions keep their row and only carry enabled = false. For the list appActions() makes,
// that gives the same seven rows in the same order whatever the state.
QVariantList shortcutRows(const std::vector<AppAction>& actions) {
  QVariantList rows;
  for (const AppAction& action : actions) {
    if (!action.shortcut.isEmpty()) {
      rows.append(QVariantMap{{QStringLiteral("key"), static_cast<int>(action.action)},
                              {QStringLiteral("shortcut"), action.shortcut},
                              {QStringLiteral("enabled"), action.enabled},
                              {QStringLiteral("everywhere"), action.everywhere}});
    }
  }
  return rows;
}

// The result points into `actions`, so it holds only until that vector is reassigned, as update()
// does with actions_. Null means the action is not in the list.
const AppAction* findAction(const std::vector<AppAction>& actions, WindowAction action) {
  const auto found = std::ranges::find(actions, action, &AppAction::action);
  return found == actions.end() ? nullptr : &*found;
}

}  // namespace

ActionState actionState(const std::optional<records::Overview>& overview, bool busy, bool checkingUpdate,
                        bool launchAtLogin) {
  ActionState state;
  state.busy = busy;
  state.canSync = canSync(overview, busy);
  state.canReconnect = canReconnect(overview, busy);
  state.workspaceExists = overview && overview->workspace_exists;
  state.checkingUpdate = checkingUpdate;
  state.launchAtLogin = launchAtLogin;
  state.signedIn = overview && overview->account.signed_in;
  // The email is read only for a signed-in account, so a profile in a signed-out overview adds no
  // account line to the menu.
  if (state.signedIn && overview->account.profile && overview->account.profile->email) {
    state.accountEmail = qText(*overview->account.profile->email);
  }
  return state;
}

// Members left out here keep AppAction's defaults, so an action without .enabled can be run in
// every state. The order of the list does not affect the menus, which follow their layouts, but it
// is the order of the shortcut rows.
std::vector<AppAction> appActions(const ActionState& state) {
  using enum WindowAction;
  const bool canBackUp = !state.busy && state.workspaceExists;
  return {
      {.action = Sync, .text = QStringLiteral("Sync Now"), .shortcut = QStringLiteral("Ctrl+R"),
       .enabled = state.canSync},
      {.action = Refresh, .text = QStringLiteral("Refresh Status"),
       .compactText = QStringLiteral("Refresh"), .shortcut = QStringLiteral("Ctrl+Shift+R")},
      {.action = Recall, .text = QStringLiteral("Shared Memory Recall…"),
       .shortcut = QStringLiteral("Ctrl+K"), .sheet = QStringLiteral("recall")},
      {.action = Boxes, .text = QStringLiteral("Encrypted Boxes…"), .shortcut = QStringLiteral("Ctrl+B"),
       .sheet = QStringLiteral("boxes")},
      {.action = Agents, .text = QStringLiteral("Coding Agents Hub…"),
       .shortcut = QStringLiteral("Ctrl+Shift+A"), .sheet = QStringLiteral("agents")},
      {.action = Activity, .text = QStringLiteral("Activity & Guardrails…"),
       .sheet = QStringLiteral("activity")},
      {.action = OpenWindow, .text = QStringLiteral("Open Olto Drive Window"), .inWindow = true},
      {.action = OpenFolder, .text = QStringLiteral("Open Active Box in Files")},
      {.action = Reconnect, .text = QStringLiteral("Reconnect Drive"), .enabled = state.canReconnect},
      {.action = SaveBackup, .text = QStringLiteral("Save Backup…"), .enabled = canBackUp,
       .inWindow = true},
      {.action = ExportDiagnostics, .text = QStringLiteral("Export Diagnostics…"), .enabled = canBackUp,
       .inWindow = true},
      {.action = LaunchAtLogin, .text = QStringLiteral("Launch at Login"),
       .checked = state.launchAtLogin},
      {.action = Settings, .text = QStringLiteral("Settings…"), .shortcut = QStringLiteral("Ctrl+,"),
       .everywhere = true},
      {.action = CheckUpdates, .text = QStringLiteral("Check for Updates…"),
       .enabled = !state.checkingUpdate},
      {.action = SignIn, .text = QStringLiteral("Sign In to Cloud (Optional)…"), .inWindow = true},
      {.action = SignOut, .text = QStringLiteral("Sign Out")},
      {.action = Quit, .text = QStringLiteral("Quit Olto Drive"), .shortcut = QStringLiteral("Ctrl+Q")},
  };
}

QVariantList menuItems(const std::vector<AppAction>& actions, const ActionState& state, ActionMenu menu) {
  using enum WindowAction;
  const bool tray = menu == ActionMenu::Tray;
  // The two layouts are arrays of different sizes, hence different types; the cast gives both
  // branches the common type of a span.
  const std::span<const std::optional<WindowAction>> layout =
      tray ? std::span<const std::optional<WindowAction>>(kTrayLayout) : kHeaderLayout;
  QVariantList items;
  for (const std::optional<WindowAction>& entry : layout) {
    if (!entry) {
      items.append(QVariantMap{{QStringLiteral("separator"), true}});
      continue;
    }
    // The window's own menu has no item to open it.
    if ((*entry == OpenWindow && menu != ActionMenu::Panel) || (*entry == SignIn && state.signedIn) ||
        (*entry == SignOut && !state.signedIn)) {
      continue;
    }
    // SignOut gets this far only while signed in, so the email line stands directly above it. The
    // line has no key and is disabled, so it names no action to run.
    if (*entry == SignOut && state.accountEmail) {
      items.append(QVariantMap{{QStringLiteral("text"), *state.accountEmail}, {QStringLiteral("enabled"), false}});
    }
    if (const AppAction* action = findAction(actions, *entry)) {
      items.append(actionItem(*action, !tray));
    }
  }
  return items;
}

AppActions::AppActions(const CommandSession& session, SheetRouter& sheets, DriveModel& drive, ReleaseCheck& release,
                       AccountModel& account, BackupActions& backups, LaunchAtLogin& launchAtLogin,
                       QObject* parent)
    : QObject(parent),
      session_(session),
      sheets_(sheets),
      drive_(drive),
      release_(release),
      account_(account),
      backups_(backups),
      launchAtLogin_(launchAtLogin),
      shortcuts_(QStringLiteral("key"), {}) {
  // Every source that actionState() reads needs a connection here. Without one, a change there
  // would leave menus and shortcuts stale until some other source signalled.
  for (const auto signal : {&DriveModel::driveStateChanged, &DriveModel::overviewChanged}) {
    connect(&drive_, signal, this, &AppActions::update);
  }
  connect(&launchAtLogin_, &LaunchAtLogin::enabledChanged, this, &AppActions::update);
  connect(&session_, &CommandSession::busyChanged, this, &AppActions::update);
  connect(&release_, &ReleaseCheck::checkingUpdateChanged, this, &AppActions::update);
  // The first state is built here and not through update(), which returns early for a state equal
  // to the default one and would then leave the action list empty.
  state_ = actionState(drive_.overviewRecord(), !session_.idle(), release_.checkingUpdate(), launchAtLogin_.enabled());
  actions_ = appActions(state_);
  shortcuts_.setRows(shortcutRows(actions_));
}

void AppActions::update() {
  ActionState state =
      actionState(drive_.overviewRecord(), !session_.idle(), release_.checkingUpdate(), launchAtLogin_.enabled());
  if (state == state_) {
    return;
  }
  // State, actions and rows are all replaced before changed() is emitted, because its receivers
  // read the menus back from state_ and actions_.
  state_ = std::move(state);
  actions_ = appActions(state_);
  shortcuts_.setRows(shortcutRows(actions_));
  emit changed();
}

void AppActions::run(WindowAction action, ActionMenu from) {
  using enum WindowAction;
  const AppAction* found = findAction(actions_, action);
  // Checked against the current list, not the menu the user saw, so an item that was disabled in
  // the meantime does nothing.
  if (found == nullptr || !found->enabled) {
    return;
  }
  if (!found->sheet.isEmpty()) {
    if (from == ActionMenu::Window) {
      sheets_.setActiveSheet(found->sheet);
    } else {
      sheets_.requestSheet(found->sheet);
    }
  } else if (action == Settings) {
    emit settingsRequested();
  } else if (action == Quit) {
    emit quitRequested();
  } else if (found->inWindow && from == ActionMenu::Panel) {
    // For OpenWindow this signal is the whole effect, since triggering it afterwards reaches the
    // default case. SaveBackup chosen in the panel still needs the later trigger() to do its work.
    emit windowRequested(action);
  } else {
    trigger(action);
  }
}

// Repeats the enabled check of run() because a call can come later, after windowRequested. If a
// command made the session busy meanwhile, a SaveBackup chosen in the panel is dropped here.
void AppActions::trigger(WindowAction action) {
  const AppAction* found = findAction(actions_, action);
  if (found == nullptr || !found->enabled) {
    return;
  }
  using enum WindowAction;
  // The default case keeps the compiler from reporting an enumerator without a case, so a new
  // model operation must be added by hand or it does nothing.
  switch (action) {
    case Sync:
      drive_.sync();
      break;
    case Refresh:
      drive_.refresh();
      break;
    case OpenFolder:
      drive_.openFolder();
      break;
    case Reconnect:
      drive_.reconnectDrive();
      break;
    case SaveBackup:
      backups_.saveBackup();
      break;
    case ExportDiagnostics:
      backups_.exportDoctorBundle();
      break;
    case LaunchAtLogin:
      launchAtLogin_.toggle();
      break;
    case CheckUpdates:
      release_.checkForUpdate(true);
      break;
    case SignIn:
      account_.signIn();
      break;
    case SignOut:
      account_.signOut();
      break;
    default:
      // The sheets and the window operations: run() opens them.
      break;
  }
}

}  // namespace olto_app
