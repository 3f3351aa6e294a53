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

// The menus' layouts: action ids in order, an empty id a separator, and
// "account" the account's group.
constexpr std::array kTrayLayout = {"sync",       "refresh",    "",  "recall",        "boxes",    "agents",
                                    "activity",   "",           "openFolder",        "reconnect", "saveBackup",
                                    "launchAtLogin", "",        "settings",          "",          "quit"};
constexpr std::array kHeaderLayout = {"sync",     "refresh",    "",           "recall",   "boxes",
                                      "agents",   "activity",   "openWindow", "",         "saveBackup",
                                      "exportDiagnostics",      "",           "settings", "checkUpdates",
                                      "",         "account",    "quit"};

QVariantMap actionItem(const AppAction& action, bool compact) {
  return {{QStringLiteral("key"), action.id},
          {QStringLiteral("text"), compact && !action.compactText.isEmpty() ? action.compactText : action.text},
          {QStringLiteral("shortcut"), action.shortcut},
          {QStringLiteral("enabled"), action.enabled},
          {QStringLiteral("checkable"), action.checked.has_value()},
          {QStringLiteral("checked"), action.checked.value_or(false)},
          {QStringLiteral("sheet"), action.sheet},
          {QStringLiteral("inWindow"), action.inWindow}};
}

const AppAction* findAction(const std::vector<AppAction>& actions, const QString& id) {
  const auto found = std::ranges::find(actions, id, &AppAction::id);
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
  if (state.signedIn && overview->account.profile && overview->account.profile->email) {
    state.accountEmail = qText(*overview->account.profile->email);
  }
  return state;
}

std::vector<AppAction> appActions(const ActionState& state) {
  const bool canBackUp = !state.busy && state.workspaceExists;
  return {
      {.id = QStringLiteral("sync"), .text = QStringLiteral("Sync Now"), .shortcut = QStringLiteral("Ctrl+R"),
       .enabled = state.canSync},
      {.id = QStringLiteral("refresh"), .text = QStringLiteral("Refresh Status"),
       .compactText = QStringLiteral("Refresh"), .shortcut = QStringLiteral("Ctrl+Shift+R")},
      {.id = QStringLiteral("recall"), .text = QStringLiteral("Shared Memory Recall…"),
       .shortcut = QStringLiteral("Ctrl+K"), .sheet = QStringLiteral("recall")},
      {.id = QStringLiteral("boxes"), .text = QStringLiteral("Encrypted Boxes…"), .shortcut = QStringLiteral("Ctrl+B"),
       .sheet = QStringLiteral("boxes")},
      {.id = QStringLiteral("agents"), .text = QStringLiteral("Coding Agents Hub…"),
       .shortcut = QStringLiteral("Ctrl+Shift+A"), .sheet = QStringLiteral("agents")},
      {.id = QStringLiteral("activity"), .text = QStringLiteral("Activity & Guardrails…"),
       .sheet = QStringLiteral("activity")},
      {.id = QStringLiteral("openWindow"), .text = QStringLiteral("Open Olto Drive Window"), .inWindow = true},
      {.id = QStringLiteral("openFolder"), .text = QStringLiteral("Open Active Box in Files")},
      {.id = QStringLiteral("reconnect"), .text = QStringLiteral("Reconnect Drive"), .enabled = state.canReconnect},
      {.id = QStringLiteral("saveBackup"), .text = QStringLiteral("Save Backup…"), .enabled = canBackUp,
       .inWindow = true},
      {.id = QStringLiteral("exportDiagnostics"), .text = QStringLiteral("Export Diagnostics…"), .enabled = canBackUp,
       .inWindow = true},
      {.id = QStringLiteral("launchAtLogin"), .text = QStringLiteral("Launch at Login"),
       .checked = state.launchAtLogin},
      {.id = QStringLiteral("settings"), .text = QStringLiteral("Settings…"), .shortcut = QStringLiteral("Ctrl+,"),
       .everywhere = true},
      {.id = QStringLiteral("checkUpdates"), .text = QStringLiteral("Check for Updates…"),
       .enabled = !state.checkingUpdate},
      {.id = QStringLiteral("signIn"), .text = QStringLiteral("Sign In to Cloud (Optional)…"), .inWindow = true},
      {.id = QStringLiteral("signOut"), .text = QStringLiteral("Sign Out")},
      {.id = QStringLiteral("quit"), .text = QStringLiteral("Quit Olto Drive"), .shortcut = QStringLiteral("Ctrl+Q")},
  };
}

QVariantList menuItems(const std::vector<AppAction>& actions, const ActionState& state, ActionMenu menu) {
  const bool tray = menu == ActionMenu::Tray;
  const std::span<const char* const> layout = tray ? std::span<const char* const>(kTrayLayout)
                                                   : std::span<const char* const>(kHeaderLayout);
  QVariantList items;
  const auto add = [&](const QString& id) {
    if (const AppAction* action = findAction(actions, id)) {
      items.append(actionItem(*action, !tray));
    }
  };
  for (const char* const entry : layout) {
    const QString id = QString::fromLatin1(entry);
    if (id.isEmpty()) {
      items.append(QVariantMap{{QStringLiteral("separator"), true}});
    } else if (id == QStringLiteral("account")) {
      if (!state.signedIn) {
        add(QStringLiteral("signIn"));
        continue;
      }
      if (state.accountEmail) {
        items.append(QVariantMap{{QStringLiteral("key"), QString()},
                                 {QStringLiteral("text"), *state.accountEmail},
                                 {QStringLiteral("enabled"), false}});
      }
      add(QStringLiteral("signOut"));
    } else if (id != QStringLiteral("openWindow") || menu == ActionMenu::Panel) {
      // The window's own menu has no item to open it.
      add(id);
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
      launchAtLogin_(launchAtLogin) {
  for (const auto signal : {&DriveModel::driveStateChanged, &DriveModel::overviewChanged}) {
    connect(&drive_, signal, this, &AppActions::update);
  }
  connect(&launchAtLogin_, &LaunchAtLogin::enabledChanged, this, &AppActions::update);
  connect(&session_, &CommandSession::busyChanged, this, &AppActions::update);
  connect(&release_, &ReleaseCheck::checkingUpdateChanged, this, &AppActions::update);
  state_ = actionState(drive_.overviewRecord(), !session_.idle(), release_.checkingUpdate(), launchAtLogin_.enabled());
  actions_ = appActions(state_);
}

void AppActions::update() {
  ActionState state =
      actionState(drive_.overviewRecord(), !session_.idle(), release_.checkingUpdate(), launchAtLogin_.enabled());
  if (state == state_) {
    return;
  }
  state_ = std::move(state);
  actions_ = appActions(state_);
  emit changed();
}

QVariantList AppActions::shortcuts() const {
  QVariantList list;
  for (const AppAction& action : actions_) {
    if (!action.shortcut.isEmpty()) {
      list.append(QVariantMap{{QStringLiteral("key"), action.id},
                              {QStringLiteral("shortcut"), action.shortcut},
                              {QStringLiteral("enabled"), action.enabled},
                              {QStringLiteral("everywhere"), action.everywhere}});
    }
  }
  return list;
}

void AppActions::trigger(const QString& id) {
  const AppAction* action = findAction(actions_, id);
  if (action == nullptr || !action->enabled) {
    return;
  }
  if (!action->sheet.isEmpty()) {
    sheets_.requestSheet(action->sheet);
  } else if (id == QStringLiteral("sync")) {
    drive_.sync();
  } else if (id == QStringLiteral("refresh")) {
    drive_.refresh();
  } else if (id == QStringLiteral("openFolder")) {
    drive_.openFolder();
  } else if (id == QStringLiteral("reconnect")) {
    drive_.reconnectDrive();
  } else if (id == QStringLiteral("saveBackup")) {
    backups_.saveBackup();
  } else if (id == QStringLiteral("exportDiagnostics")) {
    backups_.exportDoctorBundle();
  } else if (id == QStringLiteral("launchAtLogin")) {
    launchAtLogin_.toggle();
  } else if (id == QStringLiteral("checkUpdates")) {
    release_.checkForUpdate(true);
  } else if (id == QStringLiteral("signIn")) {
    account_.signIn();
  } else if (id == QStringLiteral("signOut")) {
    account_.signOut();
  }
}

}  // namespace olto_app
