#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QMenu;

namespace olto_app {

// A pull-down menu of the platform (a QMenu), so that it is never clipped by
// the small window that opens it. Its items are maps {text, key, enabled,
// separator}; choosing one emits triggered with its key, whatever its type. The screens compute
// the items, so tests read them without opening the menu.
class PlatformMenu : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
  // Drawn in the screens' dark colours rather than the desktop palette.
  Q_PROPERTY(bool dark MEMBER dark_ NOTIFY darkChanged)

 public:
  explicit PlatformMenu(QObject* parent = nullptr);
  ~PlatformMenu() override;

  QVariantList items() const { return items_; }
  void setItems(const QVariantList& items);

  // Opens the menu below the item's bottom-left corner.
  Q_INVOKABLE void popup(QQuickItem* anchor);

 signals:
  void itemsChanged();
  void darkChanged();
  void triggered(const QVariant& key);

 private:
  QVariantList items_;
  bool dark_ = false;
  QPointer<QMenu> menu_;
};

}  // namespace olto_app
