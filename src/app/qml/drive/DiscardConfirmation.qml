import QtQuick
import OltoDrive
import QtQuick.Layouts
import QtQuick.Templates as T

// "Discard this conflict?" while the model holds a conflict to discard. Its
// one destructive button is disabled while another action is busy, so that
// the confirmed discard is never silently dropped.
T.Popup {
    id: confirm
    property var model
    readonly property var conflict: model ? model.discarding || null : null

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    modal: true
    onConflictChanged: conflict ? open() : close()
    Component.onCompleted: if (conflict) open()
    padding: 16
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onClosed: if (model && model.discarding) model.discarding = null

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
            text: "Discard this conflict?"
            font: Brand.ql(13, Font.DemiBold)
            color: Brand.ink
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: "The saved copy of the edits that lost is removed. Files in the drive stay as they are. This can’t be undone."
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
                objectName: "cancelDiscard"
                text: "Cancel"
                onClicked: confirm.close()
            }
            BrandButton {
                id: discardButton
                objectName: "confirmDiscard"
                text: "Discard"
                enabled: !!confirm.model && !confirm.model.busy
                contentItem: Text {
                    text: discardButton.text
                    font: discardButton.font
                    color: Brand.warn
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    const conflict = confirm.conflict
                    confirm.model.discard(conflict)
                    confirm.model.discarding = null
                }
            }
        }
    }
}
