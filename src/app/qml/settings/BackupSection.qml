import QtQuick
import QtQuick.Layouts
import OltoDrive

// The backup card: a portable encrypted archive with its one-time
// credential (masked until asked, copied, saved or forgotten), and the
// redacted diagnostics bundle.
ColumnLayout {
    id: section
    property RecoveryModel recovery
    property var view

    readonly property string credential: recovery ? recovery.lastRecoveryKey : ""
    readonly property bool shown: !!view && view.revealBackupKey

    Layout.fillWidth: true
    spacing: Space.group

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text { text: "Portable Encrypted Archive (.qlb)"; font: Type.bodyMedium; color: Brand.ink }
            Text {
                Layout.fillWidth: true
                text: "Exports a single offline snapshot file with a one-time archive decryption credential."
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
            }
        }
        BrandButton {
            objectName: "exportBackup"
            text: "Export .qlb…"
            enabled: CommandSession.busy === ""
            onClicked: section.view.askToSave("backup", "OltoDrive", "qlb", "Save Backup")
        }
    }

    Rectangle {
        objectName: "credentialPanel"
        visible: section.credential !== ""
        Layout.fillWidth: true
        implicitHeight: panel.implicitHeight + 20
        radius: Corner.control
        color: Brand.soft
        ColumnLayout {
            id: panel
            x: 10
            y: 10
            width: parent.width - 20
            spacing: Space.related
            RowLayout {
                Layout.fillWidth: true
                Symbol { name: "archivebox.fill"; size: 11; color: Brand.accent }
                // The label, then the file name in the room left. Placed by
                // bindings: a row layout left a name that appeared while the
                // panel was hidden at its start, over the label.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: credentialLabel.implicitHeight
                    Text {
                        id: credentialLabel
                        objectName: "credentialLabel"
                        text: "Archive Credential"
                        font: Type.detailDemiBold
                        color: Brand.accent
                    }
                    Text {
                        objectName: "backupFileName"
                        visible: section.recovery.lastBackupFilename !== ""
                        x: credentialLabel.width + Space.related
                        width: Math.max(0, parent.width - x)
                        anchors.baseline: credentialLabel.baseline
                        text: "· " + section.recovery.lastBackupFilename
                        textFormat: Text.PlainText
                        font: Type.detail
                        color: Brand.muted
                        elide: Text.ElideMiddle
                    }
                }
                QuietLink {
                    objectName: "toggleCredential"
                    text: section.shown ? "Hide" : "Reveal"
                    onClicked: section.view.revealBackupKey = !section.view.revealBackupKey
                }
            }
            SecretBox {
                objectName: "credentialBox"
                Layout.fillWidth: true
                text: section.shown ? section.credential : section.recovery.credentialMask(section.credential)
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Space.group
                BrandButton {
                    text: "Copy Credential"
                    onClicked: section.recovery.copyRecoveryKey()
                }
                BrandButton {
                    objectName: "saveCredential"
                    text: "Save Key File (0600)…"
                    onClicked: section.view.askToSave("backupKey", "OltoDrive-BackupKey", "txt", "Save Key")
                }
                Item { Layout.fillWidth: true }
                QuietLink {
                    objectName: "clearCredential"
                    text: "Clear"
                    onClicked: {
                        section.view.revealBackupKey = false
                        section.recovery.clearRecoveryKey()
                    }
                }
            }
        }
    }

    Rule { Layout.fillWidth: true; inset: -11 }

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text { text: "Support Diagnostics"; font: Type.bodyMedium; color: Brand.ink }
            Text {
                Layout.fillWidth: true
                text: "Export a strictly redacted doctor bundle with zero file paths, plaintext, or secrets."
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
            }
        }
        BrandButton {
            objectName: "exportBundle"
            text: "Export Bundle…"
            enabled: CommandSession.busy === ""
            onClicked: section.view.askToSave("doctorBundle", "OltoDrive-Doctor", "json", "Export Diagnostics")
        }
    }
}
