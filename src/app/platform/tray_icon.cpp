#include "platform/tray_icon.hpp"

#include <QFontMetrics>
#include <QTextLayout>

#include "model/app_actions.hpp"
#include "model/drive/drive_model.hpp"
#include "platform/app_identity.hpp"
#include "platform/menu_palette.hpp"
#include "platform/tray_glyph.hpp"

namespace olto_app::platform {

namespace {

constexpr int kErrorLineWidth = 420;

// Where `text` breaks at words into lines of at most `width` pixels: each
// line's start and length.
QList<std::pair<qsizetype, qsizetype>> lineRanges(const QString& text, const QFont& font, int width) {
  QList<std::pair<qsizetype, qsizetype>> ranges;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ranges.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  return ranges;
}

QStringList allLines(const QString& text, const QFont& font, int width) {
  QStringList lines;
  for (const auto& [start, length] : lineRanges(text, font, width)) {
    lines.append(text.mid(start, length).trimmed());
  }
  return lines;
}

}  // namespace

QStringList wrappedLines(const QString& text, const QFont& font, int width, qsizetype maxLines) {
  const QList<std::pair<qsizetype, qsizetype>> ranges = lineRanges(text, font, width);
  if (ranges.size() <= maxLines || maxLines < 2) {
    return allLines(text, font, width).mid(0, maxLines);
  }
  // Too long: the first line says what it is about and the others end with
  // its cause; what lies between gives way to an ellipsis.
  const QString rest = text.mid(ranges[0].first + ranges[0].second).trimmed();
  QStringList tail;
  for (int room = width * int(maxLines - 1); room > 0; room -= width / 4) {
    tail = allLines(QFontMetrics(font).elidedText(rest, Qt::ElideLeft, room), font, width);
    if (tail.size() < maxLines) {
      break;
    }
  }
  return QStringList{text.mid(ranges[0].first, ranges[0].second).trimmed()} + tail;
}

TrayIcon::TrayIcon(DriveModel& model, AppActions& actions, QObject* parent)
    : QObject(parent), model_(model), actions_(actions) {
  // The drive's trouble heads the menu while it lasts, on a few lines so
  // that its cause shows; the lines only inform.
  for (QAction*& line : driveErrorLines_) {
    line = menu_.addAction(QString());
    line->setEnabled(false);
  }
  driveErrorSeparator_ = menu_.addSeparator();
  for (const QVariant& entry : actions_.menu(ActionMenu::Tray)) {
    const QVariantMap item = entry.toMap();
    if (item.value(QStringLiteral("separator")).toBool()) {
      menu_.addSeparator();
      continue;
    }
    const auto chosen = static_cast<WindowAction>(item.value(QStringLiteral("key")).toInt());
    // "&&": an "&" in a title is shown, never taken as a mnemonic.
    QString text = item.value(QStringLiteral("text")).toString();
    QAction* action = menu_.addAction(text.replace(u'&', QStringLiteral("&&")), this, [this, chosen] {
      actions_.run(chosen, ActionMenu::Tray);
      // A toggle whose switch failed shows the state it kept.
      updateStates();
    });
    action->setShortcut(QKeySequence(item.value(QStringLiteral("shortcut")).toString()));
    action->setCheckable(item.value(QStringLiteral("checkable")).toBool());
    items_[chosen] = action;
  }

  icon_.setIcon(trayIcon());
  followScheme();
  connect(&scheme_, &ColorScheme::darkChanged, this, &TrayIcon::followScheme);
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

void TrayIcon::followScheme() {
  // Where a desktop shell draws the menu it uses its own colours; this is
  // for the menu Qt draws.
  menu_.setPalette(scheme_.dark() ? darkMenuPalette() : QPalette());
}

void TrayIcon::updateStates() {
  for (const AppAction& action : actions_.actions()) {
    if (const auto item = items_.find(action.action); item != items_.end()) {
      item->second->setEnabled(action.enabled);
      item->second->setChecked(action.checked.value_or(false));
    }
  }
}

void TrayIcon::updateDriveError() {
  // A menu line is one line: an entry's name may hold line breaks.
  const QString error = model_.driveError().simplified();
  const QStringList lines =
      error.isEmpty() ? QStringList() : wrappedLines(error, menu_.font(), kErrorLineWidth, driveErrorLines_.size());
  for (qsizetype index = 0; index < qsizetype(driveErrorLines_.size()); ++index) {
    // "&&": a name in the error is shown as written.
    QString line = index < lines.size() ? lines[index] : QString();
    driveErrorLines_[index]->setText(line.replace(u'&', QStringLiteral("&&")));
    driveErrorLines_[index]->setVisible(!line.isEmpty());
  }
  driveErrorSeparator_->setVisible(!error.isEmpty());
  icon_.setToolTip(error.isEmpty() ? kAppName : kAppName + QStringLiteral(": ") + error);
}

}  // namespace olto_app::platform
