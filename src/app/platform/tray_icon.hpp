#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace olto_app {
class BackupActions;
class DriveModel;
}

namespace olto_app::platform {

// The tray icon (a StatusNotifierItem where the desktop hosts one): a click
// toggles the drive window; its menu holds the app's commands. Without a
// tray host the app is the drive window alone and loses nothing.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  TrayIcon(DriveModel& model, BackupActions& backups, QObject* parent = nullptr);

  void show() { icon_.show(); }
  QMenu& menu() { return menu_; }
  QSystemTrayIcon& icon() { return icon_; }

 signals:
  void windowToggleRequested();
  void settingsRequested();
  void quitRequested();

 private:
  void updateEnabledStates();
  void updateDriveError();

  DriveModel& model_;
  QMenu menu_;
  QSystemTrayIcon icon_;
  QAction* driveError_ = nullptr;
  QAction* driveErrorSeparator_ = nullptr;
  QAction* syncNow_ = nullptr;
  QAction* reconnect_ = nullptr;
  QAction* saveBackup_ = nullptr;
  QAction* launchAtLogin_ = nullptr;
};

}  // namespace olto_app::platform
