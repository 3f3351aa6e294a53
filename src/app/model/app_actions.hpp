#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "model/support/keyed_row_list.hpp"
#include "records/overview.hpp"

namespace olto_app {

class AccountModel;
class BackupActions;
class CommandSession;
class DriveModel;
class LaunchAtLogin;
class ReleaseCheck;
class SheetRouter;

namespace window_action {
Q_NAMESPACE
// The app's commands, as its menus, its shortcuts and the tray name them.
enum class WindowAction {
  Sync,
  Refresh,
  Recall,
  Boxes,
  Agents,
  Activity,
  OpenWindow,
  OpenFolder,
  Reconnect,
  SaveBackup,
  ExportDiagnostics,
  LaunchAtLogin,
  Settings,
  CheckUpdates,
  SignIn,
  SignOut,
  Quit,
};
Q_ENUM_NS(WindowAction)
}  // namespace window_action
using window_action::WindowAction;

namespace action_menu {
Q_NAMESPACE
// Where an action was chosen.
enum class ActionMenu {
  Window,  // the drive window's header menu and shortcuts
  Panel,   // the tray panel's header menu
  Tray,    // the tray icon's menu
};
Q_ENUM_NS(ActionMenu)
}  // namespace action_menu
using action_menu::ActionMenu;

// One command of the app, as the tray menu, the drive screen's menu and the
// window's shortcuts all show it.
struct AppAction {
  WindowAction action{};
  QString text{};
  // The drive screen's menu says it shorter, where this is not empty.
  QString compactText{};
  // A key sequence in portable text ("Ctrl+Shift+R"); empty for none.
  QString shortcut{};
  bool enabled = true;
  // A toggle's state; none for a plain command.
  std::optional<bool> checked{};
  // The sheet it opens on the drive window; empty for none.
  QString sheet{};
  // It runs on the drive window: shown from the panel, the window comes
  // forward first.
  bool inWindow = false;
  // Its shortcut works in every window of the app, not only the drive's.
  bool everywhere = false;

  bool operator==(const AppAction&) const = default;
};

// What the actions' enabled and checked states follow.
struct ActionState {
  bool busy = false;
  bool canSync = false;
  bool canReconnect = false;
  bool workspaceExists = false;
  bool checkingUpdate = false;
  bool launchAtLogin = false;
  bool signedIn = false;
  // The signed-in profile's email, which the menu shows as a line.
  std::optional<QString> accountEmail{};

  bool operator==(const ActionState&) const = default;
};

ActionState actionState(const std::optional<records::Overview>& overview, bool busy, bool checkingUpdate,
                        bool launchAtLogin);
std::vector<AppAction> appActions(const ActionState& state);

// A menu's items in order, as maps {key (a WindowAction), text, shortcut,
// enabled, checkable, checked} or {separator: true}; an item without a key
// only informs (the account's email).
QVariantList menuItems(const std::vector<AppAction>& actions, const ActionState& state, ActionMenu menu);

// The app's actions over its models, run by `run` wherever they are chosen.
// The window operations go to the shell as signals, since only it knows its
// windows.
class AppActions : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList windowMenu READ windowMenu NOTIFY changed FINAL)
  Q_PROPERTY(QVariantList panelMenu READ panelMenu NOTIFY changed FINAL)
  // The actions with a shortcut, a row each {key (a WindowAction), shortcut,
  // enabled, everywhere}. The rows stay while their states change: a
  // window's Shortcut made anew for each change would leave the old ones
  // behind, and two for one key fire neither.
  Q_PROPERTY(olto_app::KeyedRowList* shortcuts READ shortcutList CONSTANT FINAL)

 public:
  AppActions(const CommandSession& session, SheetRouter& sheets, DriveModel& drive, ReleaseCheck& release,
             AccountModel& account, BackupActions& backups, LaunchAtLogin& launchAtLogin, QObject* parent = nullptr);

  const std::vector<AppAction>& actions() const { return actions_; }
  QVariantList menu(ActionMenu menu) const { return menuItems(actions_, state_, menu); }
  QVariantList windowMenu() const { return menu(ActionMenu::Window); }
  QVariantList panelMenu() const { return menu(ActionMenu::Panel); }
  KeyedRowList* shortcutList() { return &shortcuts_; }

  // Runs an action chosen in `from`: its sheet opens (at once on the window,
  // else once the window is in front), a window operation goes to the shell,
  // an action of the window chosen elsewhere waits for the window, any
  // other runs its model's operation. Does nothing for a disabled action.
  // Virtual: the screens' tests record what their menus run.
  Q_INVOKABLE virtual void run(olto_app::WindowAction action, olto_app::ActionMenu from);
  // Runs an action's model operation; does nothing for a disabled action or
  // one without.
  void trigger(WindowAction action);

 signals:
  void changed();
  void settingsRequested();
  void quitRequested();
  // The drive window is to come forward and, once it is the active window,
  // `then` to be triggered.
  void windowRequested(olto_app::WindowAction then);

 private:
  void update();

  const CommandSession& session_;
  SheetRouter& sheets_;
  DriveModel& drive_;
  ReleaseCheck& release_;
  AccountModel& account_;
  BackupActions& backups_;
  LaunchAtLogin& launchAtLogin_;
  ActionState state_;
  std::vector<AppAction> actions_;
  KeyedRowList shortcuts_;
};

}  // namespace olto_app
