import QtQuick
import OltoDrive
import QtQuick.Layouts
import QtQuick.Templates as T

// Asks before a box or a custom template is deleted while `pending` holds
// one; any way out but the destructive button deletes nothing.
T.Popup {
    id: confirm
    property var pending: null
    property string title
    property string message
    property string action
    property bool actionEnabled: true
    signal confirmed()
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    modal: true
    padding: 16
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onPendingChanged: pending ? open() : close()
    onClosed: if (pending) dismissed()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    background: Rectangle {
        radius: 10
        color: Brand.surface
        border.width: 1
        border.color: Brand.line
    }
    contentItem: ColumnLayout {
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: confirm.title
            textFormat: Text.PlainText
            font: Brand.ql(13, Font.DemiBold)
            color: Brand.ink
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: confirm.message
            textFormat: Text.PlainText
            font: Brand.ql(11.5)
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "cancelDelete"
                text: "Cancel"
                onClicked: confirm.close()
            }
            BrandButton {
                id: deleteButton
                objectName: "confirmDelete"
                text: confirm.action
                enabled: confirm.actionEnabled
                contentItem: Text {
                    text: deleteButton.text
                    font: deleteButton.font
                    color: Brand.warn
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: confirm.confirmed()
            }
        }
    }
}
