import QtQuick
import OltoDrive
import QtQuick.Templates as T

// One decision of an operation, filled while it is the one taken.
T.AbstractButton {
    id: pill
    property bool active: false

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    Accessible.name: text
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: height / 2
        color: pill.active ? Brand.primary : Brand.soft
        opacity: pill.pressed ? 0.8 : 1.0
        FocusRing { shown: pill.visualFocus; innerRadius: parent.radius }
    }
    contentItem: Text {
        id: label
        text: pill.text
        font: pill.active ? Type.detailDemiBold : Type.detailMedium
        color: pill.active ? Brand.primaryLabel : Brand.muted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
