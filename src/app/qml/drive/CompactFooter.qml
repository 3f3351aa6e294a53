import QtQuick
import QtQuick.Layouts
import OltoDrive

// The last line of a ready drive: recovery key, storage figures, Settings.
Item {
    id: footer
    required property var view
    required property drivePresentation presentation
    readonly property bool keyConfigured: presentation.recoveryConfigured

    implicitHeight: line.implicitHeight + 20

    RowLayout {
        id: line
        x: 16
        y: 10
        width: parent.width - 32
        spacing: Space.related
        HelpButton {
            objectName: "recoveryKey"
            help: footer.keyConfigured
                  ? "Zero-knowledge recovery key configured"
                  : "Save your zero-knowledge recovery key in Settings to restore on another computer"
            onClicked: footer.view.openSettingsWindow()
            contentItem: Row {
                spacing: Space.inline
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: footer.keyConfigured ? "checkmark.shield.fill" : "exclamationmark.shield"
                    size: 10.5
                    color: footer.keyConfigured ? Brand.live : Brand.warn
                }
                Text {
                    objectName: "saveKey"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !footer.keyConfigured
                    text: "Save Key"
                    font: Type.detailMedium
                    color: Brand.warn
                }
            }
        }
        Text {
            objectName: "storageLine"
            text: footer.presentation.storageText
            font: Type.monoDetail
            color: Brand.muted
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        QuietLink {
            objectName: "footerSettings"
            Layout.leftMargin: Space.inline
            text: "Settings"
            onClicked: footer.view.openSettingsWindow()
        }
    }
}
