/*
 * Measures a wrapped flow of children and places them. Two free functions do the arithmetic on
 * plain lists of sizes, and the item feeds them its children's implicit sizes. Setters, child
 * signals and width changes only call polish(), so several changes before a frame cost one pass.
 * That pass, updatePolish(), sets the item's implicit size first and then moves and sizes the
 * children.
 */
#include "flow_layout.hpp"

#include <algorithm>
#include <limits>

namespace olto_app {

QSizeF flowSize(const QList<QSizeF>& children, std::optional<qreal> proposedWidth, qreal spacing,
                qreal lineSpacing) {
  // Without a proposal the limit is infinite, so the wrap test below never holds and everything
  // stays on one line.
  const qreal limit = proposedWidth.value_or(std::numeric_limits<qreal>::infinity());
  qreal x = 0, lineHeight = 0, totalHeight = 0, widest = 0;
  for (const QSizeF& child : children) {
    // With limit 100 and spacing 5, widths 60, 30 and 40 give 60, then 95, then 140: the third
    // wraps. The x > 0 test keeps a child wider than the limit from leaving an empty line before
    // it.
    if (x > 0 && x + spacing + child.width() > limit) {
      totalHeight += lineHeight + lineSpacing;
      widest = std::max(widest, x);
      x = child.width();
      lineHeight = child.height();
    } else {
      // A zero-width child at the start of a line leaves x at 0: no gap counts before the next.
      x = x == 0 ? child.width() : x + spacing + child.width();
      lineHeight = std::max(lineHeight, child.height());
    }
  }
  // The last line has no lineSpacing after it; an empty list gives height 0.
  totalHeight += lineHeight;
  return {proposedWidth ? *proposedWidth : std::max(widest, x), totalHeight};
}

QList<QPointF> flowPositions(const QList<QSizeF>& children, qreal width, qreal spacing,
                             qreal lineSpacing) {
  QList<QPointF> positions;
  qreal x = 0, y = 0, lineHeight = 0;
  for (const QSizeF& child : children) {
    if (x > 0 && x + child.width() > width) {
      x = 0;
      y += lineHeight + lineSpacing;
      lineHeight = 0;
    }
    positions.append({x, y});
    // x already holds the gap after this child, so the wrap test above adds no spacing.
    x += child.width() + spacing;
    lineHeight = std::max(lineHeight, child.height());
  }
  return positions;
}

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {
  // laidOutChildren() picks differently while the layout is hidden, so its own visibility calls
  // for a new pass too.
  connect(this, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void FlowLayout::setSpacing(qreal spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  emit spacingChanged();
  polish();
}

void FlowLayout::setLineSpacing(qreal lineSpacing) {
  if (lineSpacing == lineSpacing_) return;
  lineSpacing_ = lineSpacing;
  emit lineSpacingChanged();
  polish();
}

QSizeF FlowLayout::sizeThatFits(qreal proposedWidth) const {
  const auto children = laidOutChildren();
  return flowSize(childSizes(children),
                  proposedWidth < 0 ? std::nullopt : std::optional<qreal>(proposedWidth), spacing_,
                  lineSpacing_);
}

QList<QQuickItem*> FlowLayout::laidOutChildren() const {
  QList<QQuickItem*> children;
  // Hidden children take no place. While the layout itself is hidden, its
  // children's visibility says nothing about their own wish, so all count.
  const bool shown = isVisible();
  for (QQuickItem* child : childItems()) {
    // A Repeater is an item of its own but only makes the others.
    if ((child->isVisible() || !shown) && !child->inherits("QQuickRepeater")) children.append(child);
  }
  return children;
}

QList<QSizeF> FlowLayout::childSizes(const QList<QQuickItem*>& children) const {
  QList<QSizeF> sizes;
  sizes.reserve(children.size());
  for (const QQuickItem* child : children) {
    sizes.append({child->implicitWidth(), child->implicitHeight()});
  }
  return sizes;
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemChildAddedChange) {
    QQuickItem* child = data.item;
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
    polish();
  } else if (change == ItemChildRemovedChange) {
    // A removed child may live on under another parent; its changes must no longer polish this
    // layout.
    disconnect(data.item, nullptr, this, nullptr);
    polish();
  }
  QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Lines depend on the width alone. The height often changes because updatePolish() set
  // implicitHeight, which needs no further pass.
  if (newGeometry.width() != oldGeometry.width()) polish();
}

void FlowLayout::updatePolish() {
  const auto children = laidOutChildren();
  const auto sizes = childSizes(children);
  setImplicitWidth(flowSize(sizes, std::nullopt, spacing_, lineSpacing_).width());
  // An item without a width of its own has just taken the implicit width set above. An explicit
  // width of 0 still counts as a width and wraps after each child that has one.
  const bool hasWidth = widthValid() || width() > 0;
  setImplicitHeight(
      flowSize(sizes, hasWidth ? std::optional<qreal>(width()) : std::nullopt, spacing_, lineSpacing_)
          .height());
  const qreal boundsWidth = hasWidth ? width() : implicitWidth();
  const auto positions = flowPositions(sizes, boundsWidth, spacing_, lineSpacing_);
  for (qsizetype i = 0; i < children.size(); ++i) {
    children[i]->setPosition(positions[i]);
    children[i]->setSize(sizes[i]);
  }
}

}  // namespace olto_app
