import QtQuick
import OltoDrive

// A thin bar: how much of the track `fraction` fills, never less than 4
// wide; past nine tenths it turns to the warning colour.
Item {
    id: meter
    property real fraction: 0

    readonly property real clamped: isNaN(fraction) ? 0 : Math.max(0, Math.min(1, fraction))
    readonly property real fillWidth: Math.max(4, width * clamped)
    readonly property color fillColor: fraction > 0.9 ? Brand.warn : Brand.primary

    implicitHeight: 4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Brand.soft
    }
    Rectangle {
        objectName: "meterFill"
        width: meter.fillWidth
        height: parent.height
        radius: height / 2
        color: meter.fillColor
    }
}
