#pragma once

#include <array>
#include <map>

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "model/app_actions.hpp"
#include "platform/color_scheme.hpp"

namespace olto_app {
class DriveModel;
}

namespace olto_app::platform {

// The text wrapped at words into lines of at most `width` pixels, at most
// `maxLines` of them: a longer one keeps its first line and its end, what
// lies between giving way to an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, int width, qsizetype maxLines);

// The tray icon (a StatusNotifierItem where the desktop hosts one): a click
// toggles the drive window; its menu runs the app's actions. Without a
// tray host the app is the drive window alone and loses nothing.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  TrayIcon(DriveModel& model, AppActions& actions, QObject* parent = nullptr);

  void show() { icon_.show(); }
  QMenu& menu() { return menu_; }
  QSystemTrayIcon& icon() { return icon_; }

 signals:
  void windowToggleRequested();

 private:
  void followScheme();
  void updateStates();
  void updateDriveError();

  DriveModel& model_;
  AppActions& actions_;
  ColorScheme scheme_;
  QMenu menu_;
  QSystemTrayIcon icon_;
  std::array<QAction*, 3> driveErrorLines_{};
  QAction* driveErrorSeparator_ = nullptr;
  std::map<WindowAction, QAction*> items_;
};

}  // namespace olto_app::platform
