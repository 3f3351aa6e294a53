import QtQuick
import OltoDrive
import QtQuick.Templates as T

// One section tab of the box inspector.
T.AbstractButton {
    id: tab
    property string label
    property string symbol
    property bool selected: false
    readonly property color foreground: selected ? Brand.primaryLabel : Brand.ink

    implicitWidth: content.implicitWidth + 18
    implicitHeight: content.implicitHeight + 9
    Accessible.name: label
    Accessible.role: Accessible.PageTab
    background: Rectangle {
        radius: Corner.inset
        color: tab.selected ? Brand.primary : Brand.surface
        border.width: tab.selected ? 0 : 1
        border.color: Brand.line
        FocusRing { shown: tab.visualFocus; innerRadius: Corner.inset }
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 4.5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: tab.symbol
                size: 10
                bold: true
                color: tab.foreground
                knockout: tab.selected ? Brand.primary : Brand.surface
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tab.label
                font: tab.selected ? Type.detailDemiBold : Type.detailMedium
                color: tab.foreground
            }
        }
    }
}
