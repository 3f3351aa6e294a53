import QtQuick
import QtQuick.Layouts
import OltoDrive

// The recovery key card: whether the workspace has a key, its identifier,
// the button that makes one (or asks before replacing it), and the key just
// made, masked until asked, with copy, save and clear.
ColumnLayout {
    id: section
    // Whether a workspace exists to make a key for.
    property bool workspaceExists
    property RecoveryModel recovery
    // The settings view, for its flags and its save panel.
    property var view

    readonly property recoveryKeyPresentation key: recovery.keyPresentation
    readonly property bool shown: !!view && view.revealZeroKnowledgeKey
    readonly property string revealedKey: recovery.revealedKey
    readonly property string revealedPhrase: recovery.revealedPhrase

    Layout.fillWidth: true
    spacing: Space.group

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Space.tight
            RowLayout {
                spacing: Space.related
                Text { text: "Workspace Recovery Key"; font: Type.bodyMedium; color: Brand.ink }
                StatusPill {
                    objectName: "recoveryPill"
                    text: section.key.configured ? "Configured" : "Not saved"
                    tint: section.key.configured ? Brand.live : Brand.warn
                    fill: Brand.soft
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Unlocks this encrypted workspace on a new computer without Quenlatch ever seeing your keys. Separate from .qlb archive exports."
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "recoveryKeyId"
                visible: section.key.keyLine !== ""
                Layout.topMargin: Space.tight
                Layout.fillWidth: true
                text: section.key.keyLine
                textFormat: Text.PlainText
                font: Type.monoCaption
                color: Brand.muted
                elide: Text.ElideMiddle
            }
        }
        BrandButton {
            objectName: "recoveryButton"
            Layout.leftMargin: Space.group
            Layout.alignment: Qt.AlignTop
            text: section.key.configured ? "Rotate Key…" : "Generate Key"
            primary: !section.key.configured
            enabled: CommandSession.busy === "" && section.workspaceExists
            onClicked: {
                if (section.key.configured) {
                    section.view.confirmRotateRecovery = true
                    return
                }
                section.view.revealZeroKnowledgeKey = false
                section.recovery.revealRecoveryKey()
            }
        }
    }

    Rectangle {
        objectName: "revealedKeyPanel"
        visible: section.revealedKey !== ""
        Layout.fillWidth: true
        implicitHeight: panel.implicitHeight + 20
        radius: Corner.control
        color: Brand.soft

        ColumnLayout {
            id: panel
            x: 10
            y: 10
            width: parent.width - 20
            spacing: Space.group
            RowLayout {
                Layout.fillWidth: true
                Symbol { name: "key.fill"; size: 11; color: Brand.accent }
                Text { text: "Recovery Key (qlrk-…)"; font: Type.detailDemiBold; color: Brand.accent }
                Item { Layout.fillWidth: true }
                QuietLink {
                    objectName: "toggleRecoveryPlaintext"
                    text: section.shown ? "Mask" : "Show Plaintext"
                    onClicked: section.view.revealZeroKnowledgeKey = !section.view.revealZeroKnowledgeKey
                }
            }
            SecretBox {
                objectName: "recoveryKeyBox"
                Layout.fillWidth: true
                text: section.shown ? section.revealedKey : section.recovery.recoveryKeyMask
            }
            ColumnLayout {
                visible: section.revealedPhrase !== ""
                Layout.fillWidth: true
                spacing: Space.tight
                Text {
                    text: "24-WORD RECOVERY PHRASE"
                    font: Type.capsTiny
                    color: Brand.muted
                }
                SecretBox {
                    objectName: "recoveryPhraseBox"
                    Layout.fillWidth: true
                    text: section.revealedPhrase === "" ? "" : section.shown ? section.revealedPhrase
                                                                             : section.recovery.recoveryPhraseMask
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Space.group
                BrandButton {
                    objectName: "copyRecoveryKey"
                    text: "Copy qlrk Key"
                    onClicked: section.recovery.copySecret(section.revealedKey, "Copied recovery key to clipboard")
                }
                BrandButton {
                    objectName: "copyRecoveryPhrase"
                    visible: section.revealedPhrase !== ""
                    text: "Copy 24 Words"
                    onClicked: section.recovery.copySecret(section.revealedPhrase, "Copied 24-word recovery phrase to clipboard")
                }
                BrandButton {
                    objectName: "saveRecoveryKey"
                    text: "Save File (0600)…"
                    onClicked: {
                        section.view.recoveryKeyFileText = section.recovery.recoveryKeyFileText()
                        section.view.askToSave("recoveryKey", "OltoDrive-ZK-Recovery", "txt", "Save Key")
                    }
                }
                Item { Layout.fillWidth: true }
                QuietLink {
                    objectName: "clearRecoveryKey"
                    text: "Clear"
                    onClicked: {
                        section.view.revealZeroKnowledgeKey = false
                        section.recovery.clearRevealedRecovery()
                    }
                }
            }
        }
    }
}
