import QtQuick
import OltoDrive
import "SymbolShapes.js" as SymbolShapes

// A small drawn icon standing in for the platform's symbol font. `size` is
// the point size the symbol would be set in; paths live in a 20-unit square.
Canvas {
    id: symbol

    property string name
    property real size: 12
    property color color: Brand.ink
    property bool bold: false
    // Marks cut out of a filled shape are drawn in this colour.
    property color knockout: Brand.paper

    implicitWidth: Math.ceil(size * 1.15)
    implicitHeight: implicitWidth
    Accessible.ignored: true

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onKnockoutChanged: requestPaint()
    onBoldChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const shape = SymbolShapes.shapes[name]
        if (!shape)
            return
        const scale = Math.min(width, height) / 20
        ctx.scale(scale, scale)
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.lineWidth = bold ? 2.3 : 1.8
        if (shape.fill) {
            ctx.fillStyle = color
            ctx.path = shape.fill
            ctx.fill()
        }
        if (shape.stroke) {
            ctx.strokeStyle = color
            ctx.path = shape.stroke
            ctx.stroke()
        }
        if (shape.knockout) {
            ctx.strokeStyle = knockout
            ctx.lineWidth = 2.2
            ctx.path = shape.knockout
            ctx.stroke()
        }
    }
}
