#include "platform/tray_icon.hpp"

#include <QFontMetrics>

#include "model/app_actions.hpp"
#include "model/drive/drive_model.hpp"
#include "platform/app_identity.hpp"
#include "platform/tray_glyph.hpp"

namespace olto_app::platform {

namespace {

constexpr int kErrorLineWidth = 420;

}  // namespace

TrayIcon::TrayIcon(DriveModel& model, AppActions& actions, QObject* parent)
    : QObject(parent), model_(model), actions_(actions) {
  // The drive's trouble heads the menu while it lasts; the line only informs.
  driveError_ = menu_.addAction(QString());
  driveError_->setEnabled(false);
  driveErrorSeparator_ = menu_.addSeparator();
  for (const QVariant& entry : actions_.menu(ActionMenu::Tray)) {
    const QVariantMap item = entry.toMap();
    if (item.value(QStringLiteral("separator")).toBool()) {
      menu_.addSeparator();
      continue;
    }
    const QString id = item.value(QStringLiteral("key")).toString();
    // "&&": an "&" in a title is shown, never taken as a mnemonic.
    QString text = item.value(QStringLiteral("text")).toString();
    QAction* action = menu_.addAction(text.replace(u'&', QStringLiteral("&&")), this, [this, id] { run(id); });
    action->setShortcut(QKeySequence(item.value(QStringLiteral("shortcut")).toString()));
    action->setCheckable(item.value(QStringLiteral("checkable")).toBool());
    items_.insert(id, action);
  }

  icon_.setIcon(threeBarIcon(scheme_.dark()));
  connect(&scheme_, &ColorScheme::darkChanged, this, [this] { icon_.setIcon(threeBarIcon(scheme_.dark())); });
  icon_.setToolTip(kAppName);
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      emit windowToggleRequested();
    }
  });
  connect(&actions_, &AppActions::changed, this, &TrayIcon::updateStates);
  connect(&model_, &DriveModel::overviewChanged, this, &TrayIcon::updateDriveError);
  updateStates();
  updateDriveError();
}

void TrayIcon::run(const QString& id) {
  if (id == QStringLiteral("settings")) {
    emit settingsRequested();
  } else if (id == QStringLiteral("quit")) {
    emit quitRequested();
  } else {
    actions_.trigger(id);
  }
  // A toggle whose switch failed shows the state it kept.
  updateStates();
}

void TrayIcon::updateStates() {
  for (const AppAction& action : actions_.actions()) {
    if (QAction* item = items_.value(action.id)) {
      item->setEnabled(action.enabled);
      item->setChecked(action.checked.value_or(false));
    }
  }
}

void TrayIcon::updateDriveError() {
  // A menu line is one line: an entry's name may hold line breaks.
  const QString error = model_.driveError().simplified();
  driveError_->setText(QFontMetrics(menu_.font()).elidedText(error, Qt::ElideRight, kErrorLineWidth));
  driveError_->setVisible(!error.isEmpty());
  driveErrorSeparator_->setVisible(!error.isEmpty());
  icon_.setToolTip(error.isEmpty() ? kAppName : kAppName + QStringLiteral(": ") + error);
}

}  // namespace olto_app::platform
