import QtQuick
import OltoDrive
import QtQuick.Templates as T

// One tab of the boxes hub: symbol, label and count; filled when selected.
T.AbstractButton {
    id: tab
    property string label
    property int count
    property string symbol
    property bool selected: false

    readonly property color foreground: selected ? Brand.primaryLabel : Brand.ink
    implicitWidth: content.implicitWidth + 22
    implicitHeight: content.implicitHeight + 12
    Accessible.name: label
    Accessible.role: Accessible.PageTab

    background: Rectangle {
        radius: Corner.control
        color: tab.selected ? Brand.primary : Brand.surface
        border.width: tab.selected ? 0 : 1
        border.color: Brand.line
        FocusRing { shown: tab.visualFocus }
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: Space.related
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: tab.symbol
                size: 10.5
                bold: true
                color: tab.foreground
                knockout: tab.selected ? Brand.primary : Brand.surface
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tab.label
                font: tab.selected ? Type.bodyDemiBold : Type.bodyMedium
                color: tab.foreground
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: countText.implicitWidth + 11
                implicitHeight: countText.implicitHeight + 2
                radius: height / 2
                color: tab.selected ? Brand.lime : Brand.soft
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: tab.count
                    font: Type.monoCaptionDemiBold
                    color: tab.selected ? Brand.green : Brand.muted
                }
            }
        }
    }
}
