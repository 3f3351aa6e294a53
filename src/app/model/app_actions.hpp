#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "records/overview.hpp"

namespace olto_app {

class AccountModel;
class BackupActions;
class CommandSession;
class DriveModel;
class LaunchAtLogin;
class ReleaseCheck;
class SheetRouter;

// One command of the app, as the tray menu, the drive screen's menu and the
// window's shortcuts all show it.
struct AppAction {
  QString id{};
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

enum class ActionMenu {
  Window,  // the drive window's header menu
  Panel,   // the tray panel's header menu
  Tray,    // the tray icon's menu
};

// A menu's items in order, as maps {key, text, shortcut, enabled, checkable,
// checked, sheet, inWindow} or {separator: true}; an item whose key is
// empty only informs (the account's email).
QVariantList menuItems(const std::vector<AppAction>& actions, const ActionState& state, ActionMenu menu);

// The app's actions over its models. `trigger` runs an action's model
// operation; the window operations ("settings", "quit", "openWindow") are
// the showing menu's own, as only it knows its window.
class AppActions : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList windowMenu READ windowMenu NOTIFY changed)
  Q_PROPERTY(QVariantList panelMenu READ panelMenu NOTIFY changed)
  // The actions with a shortcut, as maps {key, shortcut, enabled, everywhere}.
  Q_PROPERTY(QVariantList shortcuts READ shortcuts NOTIFY changed)

 public:
  AppActions(const CommandSession& session, SheetRouter& sheets, DriveModel& drive, ReleaseCheck& release,
             AccountModel& account, BackupActions& backups, LaunchAtLogin& launchAtLogin, QObject* parent = nullptr);

  const std::vector<AppAction>& actions() const { return actions_; }
  QVariantList menu(ActionMenu menu) const { return menuItems(actions_, state_, menu); }
  QVariantList windowMenu() const { return menu(ActionMenu::Window); }
  QVariantList panelMenu() const { return menu(ActionMenu::Panel); }
  QVariantList shortcuts() const;

  // Does nothing for a disabled or unknown action.
  Q_INVOKABLE void trigger(const QString& id);

 signals:
  void changed();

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
};

}  // namespace olto_app
