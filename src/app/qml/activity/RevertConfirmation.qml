import QtQuick
import OltoDrive
import QtQuick.Layouts
import QtQuick.Templates as T
import "ActivityText.js" as ActivityText

// Asks before a forward undo or a single-file revert runs. Open while
// `pending` is set; dismissing it clears `pending`.
T.Popup {
    id: confirm
    property var pending: null
    readonly property var texts: pending ? ActivityText.confirmation(pending) : ({ title: "", message: "", button: "" })
    signal confirmed(var pending)
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    // The templates give a popup no size of its own.
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    modal: true
    // Focused, so Escape reaches it before the screen's own Escape.
    focus: true
    padding: Space.dialog
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onPendingChanged: pending ? open() : close()
    onClosed: if (pending) dismissed()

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
            text: confirm.texts.title
            textFormat: Text.PlainText
            font: Type.leadDemiBold
            color: Brand.ink
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "confirmMessage"
            Layout.fillWidth: true
            text: confirm.texts.message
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
                objectName: "cancelRevert"
                text: "Cancel"
                onClicked: confirm.close()
            }
            BrandButton {
                id: confirmButton
                objectName: "confirmRevert"
                text: confirm.texts.button
                contentItem: Text {
                    text: confirmButton.text
                    font: confirmButton.font
                    color: Brand.warn
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: confirm.confirmed(confirm.pending)
            }
        }
    }
}
