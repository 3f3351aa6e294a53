import QtQuick
import OltoDrive

// A monospaced metric, optionally after a symbol, on a rounded rectangle.
Rectangle {
    id: pill
    property string text
    property string icon
    property color tint: Brand.ink
    property color fill: Brand.soft
    property color borderColor: "transparent"

    implicitWidth: content.implicitWidth + 14
    implicitHeight: content.implicitHeight + 5
    radius: Corner.field
    color: fill
    border.width: borderColor.a === 0 ? 0 : 1
    border.color: borderColor

    Row {
        id: content
        anchors.centerIn: parent
        spacing: Space.inline
        Symbol {
            visible: pill.icon !== ""
            name: pill.icon
            size: 8.5
            bold: true
            color: pill.tint
            knockout: pill.fill
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: pill.text
            textFormat: Text.PlainText
            font: Type.monoCaptionMedium
            color: pill.tint
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
