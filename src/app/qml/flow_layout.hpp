#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <optional>

namespace olto_app {

// The size a flow of children with the given ideal sizes wants for a proposed
// width (none: one line), and where each child goes inside a width.
QSizeF flowSize(const QList<QSizeF>& children, std::optional<qreal> proposedWidth, qreal spacing,
                qreal lineSpacing);
QList<QPointF> flowPositions(const QList<QSizeF>& children, qreal width, qreal spacing,
                             qreal lineSpacing);

// Lays its visible children out left to right at their implicit sizes and
// wraps to a new line when the next one would pass the width, like words.
// implicitWidth is the one-line width; implicitHeight is the height at the
// current width.
class FlowLayout : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
  Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)

 public:
  explicit FlowLayout(QQuickItem* parent = nullptr);

  qreal spacing() const { return spacing_; }
  void setSpacing(qreal spacing);
  qreal lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(qreal lineSpacing);

  // The size wanted for a proposed width; a negative width proposes none.
  Q_INVOKABLE QSizeF sizeThatFits(qreal proposedWidth) const;

 signals:
  void spacingChanged();
  void lineSpacingChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void updatePolish() override;

 private:
  QList<QQuickItem*> laidOutChildren() const;
  QList<QSizeF> childSizes(const QList<QQuickItem*>& children) const;

  qreal spacing_ = 5;
  qreal lineSpacing_ = 5;
};

}  // namespace olto_app
