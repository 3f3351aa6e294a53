/*
 * Gathers the distinct fonts of a window's item tree as strings, and turns such strings back into
 * loaded fonts one event at a time.
 */
#include "start_fonts.hpp"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>

namespace olto_app {

namespace {

void addTextFonts(const QQuickItem& item, QStringList& fonts) {
  // Matched by class name because QQuickText has no public header; types derived from it match
  // too.
  if (item.inherits("QQuickText")) {
    const QString font = item.property("font").value<QFont>().toString();
    if (!fonts.contains(font)) {
      fonts.append(font);
    }
  }
  for (const QQuickItem* child : item.childItems()) {
    addTextFonts(*child, fonts);
  }
}

}  // namespace

QStringList windowFonts(const QQuickWindow& window) {
  QStringList fonts;
  addTextFonts(*window.contentItem(), fonts);
  return fonts;
}

void loadFonts(QStringList fonts) {
  if (fonts.isEmpty()) {
    return;
  }
  QFont font;
  if (font.fromString(fonts.takeFirst())) {
    // Asking for a metric forces the engine to load; making the QFont alone does not. A string
    // that does not parse is skipped and the rest still load.
    QFontMetricsF(font).height();
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [fonts = std::move(fonts)]() mutable { loadFonts(std::move(fonts)); },
      Qt::QueuedConnection);
}

}  // namespace olto_app
