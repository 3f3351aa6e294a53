import QtQuick
import OltoDrive

// A short status word on a capsule.
Rectangle {
    id: pill
    property string text
    property color tint: Brand.accent
    property color fill: Brand.soft

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: fill

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.text
        textFormat: Text.PlainText
        font: Type.captionMedium
        color: pill.tint
        maximumLineCount: 1
    }
}
