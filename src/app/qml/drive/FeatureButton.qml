import QtQuick
import OltoDrive
import QtQuick.Templates as T

// One of the four buttons that open the hub sheets.
T.AbstractButton {
    id: feature
    property string symbol
    property bool badgeLive: false
    property string help

    implicitHeight: 27
    implicitWidth: row.implicitWidth + 10
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.48
    Accessible.name: text
    Accessible.role: Accessible.Button
    T.ToolTip.visible: hovered && help !== ""
    T.ToolTip.text: help
    T.ToolTip.delay: 700

    background: Rectangle {
        radius: Corner.control
        color: Brand.surface
        border.width: 1
        border.color: Brand.line
        FocusRing { shown: feature.visualFocus }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: Space.inline
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: feature.symbol
                size: 10.5
                color: feature.badgeLive ? Brand.live : Brand.accent
                knockout: Brand.surface
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: feature.text
                textFormat: Text.PlainText
                font: Type.bodyMedium
                color: Brand.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
