#include "platform/tray_glyph.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>

namespace olto_app::platform {

namespace {

constexpr qreal kSquare = 18.0;

// Each bar 12 wide and 2.4 tall, its bottom edge 1.2 left of its top edge.
QPolygonF bar(qreal left, qreal top) {
  return QPolygonF({{left, top}, {left + 12.0, top}, {left + 10.8, top + 2.4}, {left - 1.2, top + 2.4}});
}

}  // namespace

QImage threeBarImage(int side, const QColor& color) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(side / kSquare, side / kSquare);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  for (const QPolygonF& shape : std::array{bar(2.7, 3.5), bar(5.7, 7.9), bar(2.7, 12.3)}) {
    painter.drawPolygon(shape);
  }
  return image;
}

QIcon threeBarIcon(bool dark) {
  // The palette's ink: #16291F on light, #F1F5EC on dark.
  const QColor ink = dark ? QColor(0xF1, 0xF5, 0xEC) : QColor(0x16, 0x29, 0x1F);
  QIcon icon;
  for (const int side : {18, 36, 72}) {
    icon.addPixmap(QPixmap::fromImage(threeBarImage(side, ink)));
  }
  icon.setIsMask(true);
  return icon;
}

}  // namespace olto_app::platform
