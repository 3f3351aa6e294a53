import QtQuick
import OltoDrive

// The numbered circle of a wizard step.
Rectangle {
    property string number
    implicitWidth: 17
    implicitHeight: 17
    radius: height / 2
    color: Brand.primary
    Text {
        anchors.centerIn: parent
        text: parent.number
        font: Type.monoCaptionBold
        color: Brand.primaryLabel
    }
}
