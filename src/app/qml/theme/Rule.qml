import QtQuick
import OltoDrive

// The separator between the blocks of a screen's column. A negative inset
// reaches out over its parent's padding (edge to edge of a card).
Item {
    property real inset: 16
    implicitHeight: 1
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: parent.inset
        anchors.rightMargin: parent.inset
        color: Brand.line
    }
}
