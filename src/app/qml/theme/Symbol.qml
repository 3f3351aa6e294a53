import QtQuick
import OltoDrive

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

    readonly property var shapes: ({
        "plus": { stroke: "M10 3.5 L10 16.5 M3.5 10 L16.5 10" },
        "shippingbox.fill": { fill: "M10 1.8 L17.8 5.4 L10 9 L2.2 5.4 Z M1.8 6.6 L9.3 10.1 L9.3 18.4 L1.8 14.9 Z M18.2 6.6 L10.7 10.1 L10.7 18.4 L18.2 14.9 Z" },
        "square.grid.2x2.fill": { fill: "M2.5 2.5 L8.8 2.5 L8.8 8.8 L2.5 8.8 Z M11.2 2.5 L17.5 2.5 L17.5 8.8 L11.2 8.8 Z M2.5 11.2 L8.8 11.2 L8.8 17.5 L2.5 17.5 Z M11.2 11.2 L17.5 11.2 L17.5 17.5 L11.2 17.5 Z" },
        "star.fill": { fill: "M10 1.5 L12.5 7 L18.5 7.6 L14 11.6 L15.3 17.6 L10 14.5 L4.7 17.6 L6 11.6 L1.5 7.6 L7.5 7 Z" },
        "externaldrive.fill": { fill: "M2 11 L18 11 L18 16.5 L2 16.5 Z M3.6 4 L16.4 4 L18 9.6 L2 9.6 Z", knockout: "M14.6 13.8 L14.7 13.8" },
        "stethoscope": { stroke: "M4.5 2.5 L4.5 7.5 A3.5 3.5 0 0 0 11.5 7.5 L11.5 2.5 M8 11 L8 13.5 A3.5 3.5 0 0 0 15 13.5 L15 11.5 M15 7.8 A1.8 1.8 0 1 1 14.99 7.8 Z" },
        "square.and.arrow.down.on.square": { stroke: "M6.5 6.5 L3 6.5 L3 17 L13.5 17 L13.5 13.5 M10.5 2.5 L10.5 11 M7.2 7.8 L10.5 11.1 L13.8 7.8 M14 5 L17 5 L17 14 L15.5 14" },
        "folder.badge.gearshape": { stroke: "M2 5 L7.5 5 L9 6.8 L18 6.8 L18 16.5 L2 16.5 Z M13.5 10 A1.8 1.8 0 1 1 13.49 10 Z" },
        "checkmark.seal.fill": { fill: "M10 1.5 L12.2 3.3 L15 3.2 L15.6 6 L18 7.5 L16.8 10 L18 12.5 L15.6 14 L15 16.8 L12.2 16.7 L10 18.5 L7.8 16.7 L5 16.8 L4.4 14 L2 12.5 L3.2 10 L2 7.5 L4.4 6 L5 3.2 L7.8 3.3 Z", knockout: "M6.6 10 L9 12.4 L13.4 7.8" },
        "square.stack.3d.up": { stroke: "M10 2.5 L17.5 6 L10 9.5 L2.5 6 Z M2.5 10 L10 13.5 L17.5 10 M2.5 14 L10 17.5 L17.5 14" },
        "scissors": { stroke: "M5 4 A2.3 2.3 0 1 1 4.99 4 Z M5 13.5 A2.3 2.3 0 1 1 4.99 13.5 Z M6.8 7.4 L17.5 14.5 M6.8 12.6 L17.5 5.5" },
        "checkmark.circle.fill": { fill: "M10 1 A9 9 0 1 1 9.99 1 Z", knockout: "M5.8 10.3 L8.7 13.1 L14.3 7" },
        "exclamationmark.circle.fill": { fill: "M10 1 A9 9 0 1 1 9.99 1 Z", knockout: "M10 5.2 L10 11.2 M10 14.3 L10 14.4" },
        "xmark": { stroke: "M5 5 L15 15 M15 5 L5 15" },
        "ellipsis": { fill: "M2.4 10 A1.7 1.7 0 1 1 5.8 10 A1.7 1.7 0 1 1 2.4 10 Z M8.3 10 A1.7 1.7 0 1 1 11.7 10 A1.7 1.7 0 1 1 8.3 10 Z M14.2 10 A1.7 1.7 0 1 1 17.6 10 A1.7 1.7 0 1 1 14.2 10 Z" },
        "lock.fill": { fill: "M4 9 L16 9 L16 18.5 L4 18.5 Z", stroke: "M6.8 9 L6.8 6.2 A3.2 3.2 0 0 1 13.2 6.2 L13.2 9" },
        "chevron.up.chevron.down": { stroke: "M6 7.8 L10 3.8 L14 7.8 M6 12.2 L10 16.2 L14 12.2" },
        "chevron.up": { stroke: "M4.5 13 L10 7.5 L15.5 13" },
        "chevron.down": { stroke: "M4.5 7.5 L10 13 L15.5 7.5" },
        "chevron.right": { stroke: "M7.5 4.5 L13 10 L7.5 15.5" },
        "sparkles": { fill: "M8.5 1.5 Q9.3 8 15.5 8.5 Q9.3 9 8.5 15.5 Q7.7 9 1.5 8.5 Q7.7 8 8.5 1.5 Z M15.5 11.5 Q15.9 14.1 18.5 14.5 Q15.9 14.9 15.5 17.5 Q15.1 14.9 12.5 14.5 Q15.1 14.1 15.5 11.5 Z" },
        "slider.horizontal.3": { stroke: "M2.5 5 L17.5 5 M2.5 10 L17.5 10 M2.5 15 L17.5 15", fill: "M5 5 A2.2 2.2 0 1 1 9.4 5 A2.2 2.2 0 1 1 5 5 Z M10.6 10 A2.2 2.2 0 1 1 15 10 A2.2 2.2 0 1 1 10.6 10 Z M6.6 15 A2.2 2.2 0 1 1 11 15 A2.2 2.2 0 1 1 6.6 15 Z" },
        "exclamationmark.triangle.fill": { fill: "M10 1.8 L19.2 18 L0.8 18 Z", knockout: "M10 7.2 L10 12.4 M10 15.1 L10 15.2" },
        "magnifyingglass": { stroke: "M8.5 2.5 A6 6 0 1 1 8.49 2.5 Z M12.8 12.8 L17.8 17.8" },
        "cpu": { stroke: "M5 5 L15 5 L15 15 L5 15 Z M8.2 8.2 L11.8 8.2 L11.8 11.8 L8.2 11.8 Z M7.5 2 L7.5 5 M12.5 2 L12.5 5 M7.5 15 L7.5 18 M12.5 15 L12.5 18 M2 7.5 L5 7.5 M2 12.5 L5 12.5 M15 7.5 L18 7.5 M15 12.5 L18 12.5" },
        "shippingbox": { stroke: "M10 2 L17.5 5.5 L17.5 14.5 L10 18 L2.5 14.5 L2.5 5.5 Z M2.5 5.5 L10 9 L17.5 5.5 M10 9 L10 18" },
        "clock.arrow.circlepath": { stroke: "M10 6 L10 10 L12.8 11.8 M3.4 7.4 A7 7 0 1 1 3.1 12", fill: "M1.4 4.6 L6.2 6.4 L2.6 9.6 Z" },
        "checkmark.shield.fill": { fill: "M10 1.5 L17 4.3 L17 9.3 C17 13.8 14.2 16.9 10 18.5 C5.8 16.9 3 13.8 3 9.3 L3 4.3 Z", knockout: "M6.6 9.9 L9 12.3 L13.5 7.6" },
        "exclamationmark.shield": { stroke: "M10 1.8 L16.7 4.5 L16.7 9.3 C16.7 13.6 14 16.6 10 18.2 C6 16.6 3.3 13.6 3.3 9.3 L3.3 4.5 Z M10 6.2 L10 10.8 M10 13.5 L10 13.6" },
        "lock.shield.fill": { fill: "M10 1.5 L17 4.3 L17 9.3 C17 13.8 14.2 16.9 10 18.5 C5.8 16.9 3 13.8 3 9.3 L3 4.3 Z", knockout: "M7.6 10 L12.4 10 L12.4 13.4 L7.6 13.4 Z M8.6 10 L8.6 8.4 A1.4 1.4 0 0 1 11.4 8.4 L11.4 10" },
        "key.fill": { fill: "M6 5.3 A4.7 4.7 0 1 1 5.99 5.3 Z", stroke: "M10 10 L18 10 M15 10 L15 13 M17.6 10 L17.6 12.6", knockout: "M4.4 10 L4.5 10" },
        "archivebox.fill": { fill: "M2 3 L18 3 L18 7 L2 7 Z M3 8 L17 8 L17 17.5 L3 17.5 Z", knockout: "M8 11.2 L12 11.2" },
        "arrow.triangle.2.circlepath": { stroke: "M4 9.5 A6.3 6.3 0 0 1 15 6.2 M16 10.5 A6.3 6.3 0 0 1 5 13.8", fill: "M12.8 3.8 L17.4 4.2 L15.8 8.6 Z M7.2 16.2 L2.6 15.8 L4.2 11.4 Z" },
        "doc.on.doc": { stroke: "M7 6 L7 2.8 L16.5 2.8 L16.5 14 L13 14 M3.5 6 L13 6 L13 17.2 L3.5 17.2 Z" },
        "wifi.slash": { stroke: "M2.2 8.2 A11.5 11.5 0 0 1 17.8 8.2 M5 11.1 A7.4 7.4 0 0 1 15 11.1 M7.8 14 A3.4 3.4 0 0 1 12.2 14 M3.5 3 L16.5 17.5" },
        "checkmark": { stroke: "M4 10.5 L8.2 14.5 L16 5.8" },
        "terminal": { stroke: "M3 4.5 L17 4.5 L17 15.5 L3 15.5 Z M6 8 L8.5 10 L6 12 M10 12.5 L14 12.5" },
        "terminal.fill": { fill: "M2.5 4 L17.5 4 L17.5 16 L2.5 16 Z", knockout: "M5.8 8 L8.4 10 L5.8 12 M10 12.6 L14 12.6" },
        "circle": { stroke: "M10 2 A8 8 0 1 1 9.99 2 Z" },
        "square": { stroke: "M3 3 L17 3 L17 17 L3 17 Z" },
        "checkmark.square.fill": { fill: "M2.5 2.5 L17.5 2.5 L17.5 17.5 L2.5 17.5 Z", knockout: "M5.8 10.2 L8.7 13 L14.2 7.2" },
        "lock.shield.fill": { fill: "M10 1.5 L17 4.3 L17 9.3 C17 13.8 14.2 16.9 10 18.5 C5.8 16.9 3 13.8 3 9.3 L3 4.3 Z", knockout: "M7.6 9.4 L12.4 9.4 L12.4 13.2 L7.6 13.2 Z M8.6 9.4 L8.6 7.9 A1.4 1.4 0 0 1 11.4 7.9 L11.4 9.4" },
        "star.square.on.square": { stroke: "M6 2.5 L17.5 2.5 L17.5 14 L6 14 Z M3.5 6 L2.5 6 L2.5 17.5 L14 17.5 L14 16.5", fill: "M11.75 4.8 L12.8 7.2 L15.3 7.4 L13.4 9.1 L14 11.6 L11.75 10.3 L9.5 11.6 L10.1 9.1 L8.2 7.4 L10.7 7.2 Z" },
        "gearshape.2.fill": { fill: "M7.5 3 L9.3 3 L9.6 4.6 L11.1 5.4 L12.5 4.5 L13.8 5.8 L12.9 7.2 L13.5 8.7 L15 9 L15 10.8 L13.5 11.1 L12.9 12.6 L13.8 14 L12.5 15.3 L11.1 14.4 L9.6 15.2 L9.3 16.8 L7.5 16.8 L7.2 15.2 L5.7 14.4 L4.3 15.3 L3 14 L3.9 12.6 L3.3 11.1 L1.8 10.8 L1.8 9 L3.3 8.7 L3.9 7.2 L3 5.8 L4.3 4.5 L5.7 5.4 L7.2 4.6 Z M15.5 1.5 A2.5 2.5 0 1 1 15.49 1.5 Z", knockout: "M8.4 7.7 A2.2 2.2 0 1 1 8.39 7.7 Z" },
        "chevron.left.forwardslash.chevron.right": { stroke: "M6 5.5 L1.8 10 L6 14.5 M14 5.5 L18.2 10 L14 14.5 M11.6 3.8 L8.4 16.2" },
        "bolt.horizontal.fill": { fill: "M1.5 10 L7 5.5 L8 8.6 L12 6.5 L18.5 10 L13 14.5 L12 11.4 L8 13.5 Z" },
        "brain": { stroke: "M10 3.5 L10 16.5 M10 5 C9 2.8 5.2 2.8 4.8 5.4 C2.4 5.8 2 9 3.6 10 C2.2 11.6 3.2 14.6 5.4 14.6 C6 16.8 9 17.2 10 15.4 M10 5 C11 2.8 14.8 2.8 15.2 5.4 C17.6 5.8 18 9 16.4 10 C17.8 11.6 16.8 14.6 14.6 14.6 C14 16.8 11 17.2 10 15.4" },
        "checkmark.shield": { stroke: "M10 1.8 L16.7 4.5 L16.7 9.3 C16.7 13.6 14 16.6 10 18.2 C6 16.6 3.3 13.6 3.3 9.3 L3.3 4.5 Z M6.8 9.9 L9 12.1 L13.3 7.7" },
        "doc.text.magnifyingglass": { stroke: "M15 9 L15 2.5 L4 2.5 L4 17.5 L9.5 17.5 M6.8 6 L12.2 6 M6.8 9 L10.5 9 M13.2 10.8 A2.7 2.7 0 1 1 13.19 10.8 Z M15.3 15.3 L17.8 17.8" },
        "arrow.triangle.2.circlepath": { stroke: "M16.5 8.5 A6.6 6.6 0 0 0 4.2 6.6 M3.5 11.5 A6.6 6.6 0 0 0 15.8 13.4", fill: "M17.8 4.2 L17.6 9.8 L12.9 7.2 Z M2.2 15.8 L2.4 10.2 L7.1 12.8 Z" },
        "square.grid.2x2": { stroke: "M3 3 L8.6 3 L8.6 8.6 L3 8.6 Z M11.4 3 L17 3 L17 8.6 L11.4 8.6 Z M3 11.4 L8.6 11.4 L8.6 17 L3 17 Z M11.4 11.4 L17 11.4 L17 17 L11.4 17 Z" },
        "doc.text": { stroke: "M4.5 2.5 L12 2.5 L15.5 6 L15.5 17.5 L4.5 17.5 Z M12 2.5 L12 6 L15.5 6 M7.2 9.5 L12.8 9.5 M7.2 12.5 L12.8 12.5" },
        "trash": { stroke: "M3 5 L17 5 M8 5 L8 2.8 L12 2.8 L12 5 M5 5 L6 17.5 L14 17.5 L15 5 M8.5 8.5 L8.7 14.5 M11.5 8.5 L11.3 14.5" },
        "eye": { stroke: "M1.5 10 C4.5 4.8 15.5 4.8 18.5 10 C15.5 15.2 4.5 15.2 1.5 10 Z M10 7.3 A2.7 2.7 0 1 1 9.99 7.3 Z" },
        "key.fill": { fill: "M6.5 3 A4.8 4.8 0 1 1 6.49 3 Z M9.6 10.8 L18 10.8 L18 13.4 L16.4 13.4 L16.4 15.4 L14 15.4 L14 13.4 L9.6 13.4 Z", knockout: "M5.3 7.8 L5.4 7.8" },
        "shield.lefthalf.filled": { stroke: "M10 1.8 L16.7 4.5 L16.7 9.3 C16.7 13.6 14 16.6 10 18.2 C6 16.6 3.3 13.6 3.3 9.3 L3.3 4.5 Z", fill: "M10 1.8 L3.3 4.5 L3.3 9.3 C3.3 13.6 6 16.6 10 18.2 Z" },
        "arrow.clockwise": { stroke: "M16.2 10 A6.2 6.2 0 1 1 13.6 4.9", fill: "M17.6 2.2 L16.9 8.2 L11.6 5.2 Z" },
        "bolt.fill": { fill: "M11.5 1.5 L4 11 L9.2 11 L8.2 18.5 L16 8.6 L10.8 8.6 Z" },
        "doc.on.doc": { stroke: "M7 2.5 L15 2.5 L17.5 5 L17.5 14.5 L7 14.5 Z M4.5 5.5 L2.5 5.5 L2.5 17.5 L13 17.5 L13 16.5" },
        "macwindow": { stroke: "M2.5 3.5 L17.5 3.5 L17.5 16.5 L2.5 16.5 Z M2.5 7 L17.5 7" },
        "doc.zipper": { stroke: "M5 2 L12 2 L16 6 L16 18 L5 18 Z M12 2 L12 6 L16 6 M9.5 5 L10.5 5 M9.5 8 L10.5 8 M9 11 L11 11 L11 14 L9 14 Z" },
        "icloud.and.arrow.up": { stroke: "M6.5 16 A3.8 3.8 0 0 1 5.6 8.5 A4.8 4.8 0 0 1 14.8 7.8 A4 4 0 0 1 14.5 16 M10 17.5 L10 10.5 M7.6 12.9 L10 10.5 L12.4 12.9" },
        "folder.badge.plus": { stroke: "M2 15.5 L2 4.5 L7.5 4.5 L9 6.5 L16 6.5 L16 9.5 M2 15.5 L10.5 15.5 M15.5 12 L15.5 18.5 M12.2 15.2 L18.8 15.2" },
        "link": { stroke: "M8.2 11.8 L11.8 8.2 M9.4 6 L11.3 4.1 A3.4 3.4 0 0 1 15.9 8.7 L14 10.6 M10.6 14 L8.7 15.9 A3.4 3.4 0 0 1 4.1 11.3 L6 9.4" },
        "trash.fill": { fill: "M4.5 6 L15.5 6 L14.6 18 L5.4 18 Z", stroke: "M3 5 L17 5 M8 5 L8 2.8 L12 2.8 L12 5", knockout: "M8 9 L8.2 15 M12 9 L11.8 15" },
        "arrow.right.doc.on.clipboard": { stroke: "M6.5 3.2 L15.5 3.2 L15.5 18 L6.5 18 Z M9 3.2 L9 1.8 L13 1.8 L13 3.2 M2.5 10.5 L11.5 10.5 M9 8 L11.5 10.5 L9 13" }
    })

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onKnockoutChanged: requestPaint()
    onBoldChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const shape = shapes[name]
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
