#include "platform/tray_glyph.hpp"

#include <QPainter>
#include <QPolygonF>
#include <array>
#include <functional>

namespace olto_app::platform {

namespace {

constexpr qreal kSquare = 18.0;
// The logo's colours, the same in either scheme.
const QColor kTile(0x19, 0x3C, 0x2B);
const QColor kLime(0xC9, 0xF4, 0xA1);

// Each bar 12 wide and 2.4 tall, its bottom edge 1.2 left of its top edge.
QPolygonF bar(qreal left, qreal top) {
  return QPolygonF({{left, top}, {left + 12.0, top}, {left + 10.8, top + 2.4}, {left - 1.2, top + 2.4}});
}

// An image of `side` pixels on transparency, painted in 18-point units.
QImage paintedSquare(int side, const std::function<void(QPainter&)>& paint) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(side / kSquare, side / kSquare);
  painter.setPen(Qt::NoPen);
  paint(painter);
  return image;
}

void paintBars(QPainter& painter, const QColor& color) {
  painter.setBrush(color);
  for (const QPolygonF& shape : std::array{bar(2.7, 3.5), bar(5.7, 7.9), bar(2.7, 12.3)}) {
    painter.drawPolygon(shape);
  }
}

}  // namespace

QImage threeBarImage(int side, const QColor& color) {
  return paintedSquare(side, [&color](QPainter& painter) { paintBars(painter, color); });
}

QImage trayIconImage(int side) {
  return paintedSquare(side, [](QPainter& painter) {
    painter.setBrush(kTile);
    painter.drawRoundedRect(QRectF(0, 0, kSquare, kSquare), 4.5, 4.5);
    // The bars (1.5 to 17.7 across, 3.5 to 14.7 down) made smaller about
    // the tile's middle, as the logo draws them.
    painter.translate(kSquare / 2, kSquare / 2);
    painter.scale(0.7, 0.7);
    painter.translate(-9.6, -9.1);
    paintBars(painter, kLime);
  });
}

QIcon trayIcon() {
  QIcon icon;
  for (const int side : {18, 36, 72}) {
    icon.addPixmap(QPixmap::fromImage(trayIconImage(side)));
  }
  return icon;
}

}  // namespace olto_app::platform
