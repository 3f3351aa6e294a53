import QtQuick
import OltoDrive
import QtQuick.Templates as T

// The small cross that dismisses a banner: an 18-point square, all clickable.
T.AbstractButton {
    id: cross
    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.Button
    FocusRing { shown: cross.visualFocus; innerRadius: 9 }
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
