import QtQuick
import OltoDrive

// The logo: three slanted lime bars on the dark tile.
Rectangle {
    id: mark
    property real size: 22

    width: size
    height: size
    radius: size * 0.25
    color: Brand.tile
    Accessible.ignored: true

    Canvas {
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const W = width, H = height
            const k = W < 28 ? 1.25 : 1.0
            const u = W / 32 * k
            const L = 15 * u, h = 3 * u, s = 0.466 * h / 2
            const x0 = (W - L - h) / 2, y0 = (H - 5 * h) / 2
            ctx.fillStyle = Brand.lime
            for (let i = 0; i < 3; ++i) {
                const left = i === 1 ? x0 + h : x0
                const y = y0 + 2 * h * i
                ctx.beginPath()
                ctx.moveTo(left + s, y)
                ctx.lineTo(left + L + s, y)
                ctx.lineTo(left + L - s, y + h)
                ctx.lineTo(left - s, y + h)
                ctx.closePath()
                ctx.fill()
            }
        }
    }
}
