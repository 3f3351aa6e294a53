import QtQuick
import OltoDrive

// The separator between the blocks of a screen's column.
Item {
    implicitHeight: 1
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        color: Brand.line
    }
}
