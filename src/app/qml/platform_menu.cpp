/*
 * Builds a new QMenu from the item maps at each popup() and returns without waiting; the choice
 * arrives later through triggered. The menu deletes itself on closing, which also clears the
 * QPointer, so the deletes here meet either a menu still alive or null.
 */
#include "platform_menu.hpp"

#include <QAction>
#include <QMenu>

#include "platform/menu_palette.hpp"

namespace olto_app {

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
    menu_->setPalette(platform::darkMenuPalette());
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
    // An item that leaves out "enabled" can be chosen.
    action->setEnabled(item.value(QStringLiteral("enabled"), true).toBool());
    const QVariant key = item.value(QStringLiteral("key"));
    // The key is copied into the handler, so replacing the items while the menu is open does not
    // change what it reports.
    connect(action, &QAction::triggered, this, [this, key] { emit triggered(key); });
  }
  QPoint at;
  if (anchor != nullptr) {
    at = anchor->mapToGlobal(QPointF(0, anchor->height())).toPoint();
  }
  menu_->popup(at);
}

}  // namespace olto_app
