import QtQuick
import OltoDrive
import QtQuick.Layouts

// A state that has only a title, a message and one button; and, when one is
// given, a command to type, shown whole and selectable, with its copy button.
PaddedRow {
    id: state
    property string title
    property string message
    property string buttonTitle
    property bool buttonEnabled: true
    property string command
    signal activated()
    signal copyCommand()

    ColumnLayout {
        width: parent.width
        spacing: Space.related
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
        Rectangle {
            objectName: "stateCommand"
            Layout.fillWidth: true
            Layout.topMargin: Space.tight
            visible: state.command !== ""
            implicitHeight: commandText.implicitHeight + 2 * Space.group
            radius: Corner.inset
            color: Brand.soft
            border.color: Brand.line
            TextEdit {
                id: commandText
                x: Space.section
                y: Space.group
                width: parent.width - 2 * Space.section
                text: state.command
                textFormat: TextEdit.PlainText
                font: Type.monoDetail
                color: Brand.ink
                selectionColor: Brand.accent
                selectedTextColor: Brand.primaryLabel
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                readOnly: true
                selectByMouse: true
            }
        }
        Row {
            Layout.topMargin: Space.tight
            spacing: Space.group
            BrandButton {
                objectName: "stateButton"
                primary: true
                text: state.buttonTitle
                enabled: state.buttonEnabled
                onClicked: state.activated()
            }
            BrandButton {
                objectName: "stateCopyButton"
                visible: state.command !== ""
                text: "Copy Command"
                onClicked: state.copyCommand()
            }
        }
    }
}
