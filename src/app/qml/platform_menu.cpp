#include "platform_menu.hpp"

#include <QAction>
#include <QMenu>
#include <QPalette>

namespace olto_app {

namespace {

QPalette darkMenuPalette() {
  QPalette palette;
  const QColor window(0x2b, 0x2c, 0x30);
  const QColor text(0xe8, 0xe8, 0xea);
  const QColor muted(0x7c, 0x7d, 0x82);
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
    palette.setColor(role, window);
  }
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, text);
    palette.setColor(QPalette::Disabled, role, muted);
  }
  // Disabled titles are etched in the light colour: none on a dark menu.
  palette.setColor(QPalette::Disabled, QPalette::Light, window);
  palette.setColor(QPalette::Highlight, QColor(0x3b, 0x78, 0xe7));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Mid, QColor(0x4a, 0x4b, 0x50));
  return palette;
}

}  // namespace

PlatformMenu::PlatformMenu(QObject* parent) : QObject(parent) {}

PlatformMenu::~PlatformMenu() { delete menu_; }

void PlatformMenu::setItems(const QVariantList& items) {
  if (items == items_) return;
  items_ = items;
  emit itemsChanged();
}

void PlatformMenu::popup(QQuickItem* anchor) {
  delete menu_;
  menu_ = new QMenu;
  menu_->setAttribute(Qt::WA_DeleteOnClose);
  if (dark_) {
    menu_->setPalette(darkMenuPalette());
  }
  for (const QVariant& entry : std::as_const(items_)) {
    const QVariantMap item = entry.toMap();
    if (item.value(QStringLiteral("separator")).toBool()) {
      menu_->addSeparator();
      continue;
    }
    // "&&": an "&" in a title is shown, never taken as a mnemonic.
    QString text = item.value(QStringLiteral("text")).toString();
    QAction* action = menu_->addAction(text.replace(u'&', QStringLiteral("&&")));
    action->setEnabled(item.value(QStringLiteral("enabled"), true).toBool());
    const QString key = item.value(QStringLiteral("key")).toString();
    connect(action, &QAction::triggered, this, [this, key] { emit triggered(key); });
  }
  QPoint at;
  if (anchor != nullptr) {
    at = anchor->mapToGlobal(QPointF(0, anchor->height())).toPoint();
  }
  menu_->popup(at);
}

}  // namespace olto_app
