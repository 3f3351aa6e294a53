import QtQuick
import OltoDrive

// A small indeterminate progress indicator.
Canvas {
    id: spinner
    property color color: Brand.muted
    property bool running: visible
    readonly property alias spinning: turning.running
    implicitWidth: 20
    implicitHeight: 20
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const r = Math.min(width, height) / 2 - 1.5
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.strokeStyle = color
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
        ctx.stroke()
    }
    RotationAnimator on rotation {
        id: turning
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        // Not in a hidden window (a sheet made ahead): it would wake the app
        // sixty times a second for nothing.
        running: spinner.running && spinner.Window.visibility !== Window.Hidden
    }
}
