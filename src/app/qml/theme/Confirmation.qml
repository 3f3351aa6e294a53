import QtQuick
import OltoDrive
import QtQuick.Layouts
import QtQuick.Templates as T

// A modal question over the window: a title, what it means, "Cancel" and
// one action drawn in the warning colour, its default button: Return
// answers with it, Escape cancels.
T.Popup {
    id: confirm
    property string title
    property string message
    property string confirmText
    property bool confirmEnabled: true
    property string confirmName: "confirm"
    property string cancelName: "cancel"
    signal confirmed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    // The templates give a popup no size of its own.
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    modal: true
    // Focused, so Escape reaches it before the screen's own Escape.
    focus: true
    padding: Space.dialog
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: confirm.opened && confirmButton.enabled
        onActivated: confirmButton.clicked()
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    background: Rectangle {
        radius: Corner.dialog
        color: Brand.surface
        border.width: 1
        border.color: Brand.line
    }
    contentItem: ColumnLayout {
        spacing: Space.group
        Text {
            objectName: "confirmTitle"
            Layout.fillWidth: true
            text: confirm.title
            textFormat: Text.PlainText
            font: Type.leadDemiBold
            color: Brand.ink
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "confirmMessage"
            Layout.fillWidth: true
            text: confirm.message
            textFormat: Text.PlainText
            font: Type.body
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Space.related
            spacing: Space.group
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: confirm.cancelName
                text: "Cancel"
                onClicked: confirm.close()
            }
            BrandButton {
                id: confirmButton
                objectName: confirm.confirmName
                text: confirm.confirmText
                enabled: confirm.confirmEnabled
                contentItem: Text {
                    text: confirmButton.text
                    font: confirmButton.font
                    color: Brand.warn
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: confirm.confirmed()
            }
        }
    }
}
