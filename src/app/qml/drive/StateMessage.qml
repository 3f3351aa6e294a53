import QtQuick
import OltoDrive
import QtQuick.Layouts

// A state that has only a title, a message and one button.
PaddedRow {
    id: state
    property string title
    property string message
    property string buttonTitle
    property bool buttonEnabled: true
    signal activated()

    ColumnLayout {
        width: parent.width
        spacing: Space.near
        Text {
            objectName: "stateTitle"
            Layout.fillWidth: true
            text: state.title
            textFormat: Text.PlainText
            font: Type.leadDemiBold
            color: Brand.ink
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "stateMessage"
            Layout.fillWidth: true
            text: state.message
            textFormat: Text.PlainText
            font: Type.body
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        BrandButton {
            objectName: "stateButton"
            Layout.topMargin: Space.tight
            primary: true
            text: state.buttonTitle
            enabled: state.buttonEnabled
            onClicked: state.activated()
        }
    }
}
