#include "platform/tray_icon.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include "model/backup_actions.hpp"
#include "model/drive_model.hpp"
#include "platform/app_identity.hpp"

namespace olto_app::platform {

namespace {

constexpr int kErrorLineWidth = 420;

// A small drive glyph: the theme has none of ours.
QIcon trayGlyph() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x2b, 0x2b, 0x2b), 5));
  painter.setBrush(QColor(0xf4, 0xf1, 0xea));
  painter.drawRoundedRect(QRectF(6, 14, 52, 36), 9, 9);
  painter.setBrush(QColor(0x2b, 0x2b, 0x2b));
  painter.drawEllipse(QPointF(44, 32), 4, 4);
  return QIcon(pixmap);
}

}  // namespace

TrayIcon::TrayIcon(DriveModel& model, BackupActions& backups, QObject* parent) : QObject(parent), model_(model) {
  // The drive's trouble heads the menu while it lasts; the line only informs.
  driveError_ = menu_.addAction(QString());
  driveError_->setEnabled(false);
  driveErrorSeparator_ = menu_.addSeparator();
  syncNow_ = menu_.addAction(QStringLiteral("Sync Now"), &model_, &DriveModel::sync);
  syncNow_->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
  menu_.addAction(QStringLiteral("Refresh Status"), &model_, &DriveModel::refresh)
      ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
  menu_.addSeparator();
  const auto sheetAction = [this](const QString& title, const QString& sheet, const QString& shortcut) {
    QAction* action = menu_.addAction(title, &model_, [this, sheet] { model_.requestSheet(sheet); });
    if (!shortcut.isEmpty()) {
      action->setShortcut(QKeySequence(shortcut));
    }
  };
  sheetAction(QStringLiteral("Shared Memory Recall…"), QStringLiteral("recall"), QStringLiteral("Ctrl+K"));
  sheetAction(QStringLiteral("Encrypted Boxes…"), QStringLiteral("boxes"), QStringLiteral("Ctrl+B"));
  sheetAction(QStringLiteral("Coding Agents Hub…"), QStringLiteral("agents"), QStringLiteral("Ctrl+Shift+A"));
  sheetAction(QStringLiteral("Activity & Guardrails…"), QStringLiteral("activity"), QString());
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Open Active Box in Files"), &model_, &DriveModel::openFolder);
  reconnect_ = menu_.addAction(QStringLiteral("Reconnect Drive"), &model_, &DriveModel::reconnectDrive);
  saveBackup_ = menu_.addAction(QStringLiteral("Save Backup…"), &backups, &BackupActions::saveBackup);
  launchAtLogin_ = menu_.addAction(QStringLiteral("Launch at Login"), &model_, &DriveModel::toggleLaunchAtLogin);
  launchAtLogin_->setCheckable(true);
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Settings…"), this, &TrayIcon::settingsRequested)
      ->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Quit Olto Drive"), this, &TrayIcon::quitRequested)
      ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

  icon_.setIcon(trayGlyph());
  icon_.setToolTip(kAppName);
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      emit windowToggleRequested();
    }
  });
  connect(&model_, &DriveModel::driveStateChanged, this, &TrayIcon::updateEnabledStates);
  connect(&model_, &DriveModel::overviewChanged, this, &TrayIcon::updateDriveError);
  connect(&model_, &DriveModel::launchAtLoginChanged, this, &TrayIcon::updateEnabledStates);
  connect(&model_, &DriveModel::busyChanged, this, &TrayIcon::updateEnabledStates);
  updateEnabledStates();
  updateDriveError();
}

void TrayIcon::updateDriveError() {
  // A menu line is one line: an entry's name may hold line breaks.
  const QString error = model_.driveError().simplified();
  driveError_->setText(QFontMetrics(menu_.font()).elidedText(error, Qt::ElideRight, kErrorLineWidth));
  driveError_->setVisible(!error.isEmpty());
  driveErrorSeparator_->setVisible(!error.isEmpty());
  icon_.setToolTip(error.isEmpty() ? kAppName : kAppName + QStringLiteral(": ") + error);
}

void TrayIcon::updateEnabledStates() {
  syncNow_->setEnabled(model_.canSync());
  reconnect_->setEnabled(model_.canReconnect());
  saveBackup_->setEnabled(model_.busy().isEmpty());
  launchAtLogin_->setChecked(model_.launchAtLogin());
}

}  // namespace olto_app::platform
