import QtQuick
import OltoDrive
import QtQuick.Templates as T

// The small cross that dismisses a banner: an 18-point square, all clickable.
T.AbstractButton {
    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.Button
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: "xmark"
            size: 9
            bold: true
            color: Brand.muted
        }
    }
}
