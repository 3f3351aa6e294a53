import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as C
import QtQuick.Templates as T
import OltoDrive

// The settings window's content: a header, the notice line and one
// scrolling column of cards (account, sync and encryption, recovery key,
// storage and speed, workspace, backup, updates). It reads the models and
// changes nothing but through them and its own flags.
Item {
    id: view
    property DriveModel model: DriveModel
    property ReleaseCheck release: ReleaseCheck
    property AccountModel account: AccountModel
    property RecoveryModel recovery: RecoveryModel
    // Whether the app starts at login.
    property LaunchAtLogin launchAtLogin: LaunchAtLogin
    // The desktop's save panel, whose chosen file comes back by purpose.
    property FilePanels panels: FilePanels
    // When set, the header has a "Done" button that asks to close.
    property bool closable: false
    signal closeRequested()
    property string defaultWorkspacePath

    property bool revealZeroKnowledgeKey: false
    property bool revealBackupKey: false
    property bool confirmRotateRecovery: false

    readonly property settingsPresentation shown: model.settingsPresentation
    readonly property string revealFailure: recovery && recovery.revealFailure ? recovery.revealFailure : ""

    onConfirmRotateRecoveryChanged: confirmRotateRecovery ? rotateDialog.open() : rotateDialog.close()
    onRevealFailureChanged: revealFailure ? failureDialog.open() : failureDialog.close()
    Component.onCompleted: {
        if (confirmRotateRecovery)
            rotateDialog.open()
        if (revealFailure)
            failureDialog.open()
    }

    implicitWidth: WindowSize.settings.width
    implicitHeight: WindowSize.settings.height

    // Each time the window's content is shown: the recovery status of an
    // open workspace, and launch at login as the autostart entry says now.
    function contentShown() {
        launchAtLogin.reread()
        if (shown.workspaceOpen)
            recovery.loadRecoveryStatus()
    }
    // `purpose` names what the chosen file is for (see onFileChosen).
    function askToSave(purpose, prefix, extension, acceptLabel) {
        panels.saveFile(purpose, recovery.suggestedFileName(prefix, extension), extension, acceptLabel)
    }
    // The recovery key file's text as it was when its save was asked for.
    property string recoveryKeyFileText
    Connections {
        target: view.panels
        function onFileChosen(purpose: string, file: string) {
            if (purpose === "backup")
                view.recovery.saveBackup(file)
            else if (purpose === "backupKey")
                view.recovery.exportRecoveryKeyFile(file)
            else if (purpose === "doctorBundle")
                view.recovery.exportDoctorBundle(file)
            else if (purpose === "recoveryKey") {
                view.recovery.exportTextSecretFile(view.recoveryKeyFileText, file)
                view.recoveryKeyFileText = ""
            }
        }
    }

    // Its own ground, so a grab of the view looks as the window shows it.
    Rectangle {
        anchors.fill: parent
        color: Brand.paper
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: Space.bar
            Layout.bottomMargin: Space.bar
            spacing: Space.group
            BrandMark { size: 20 }
            ColumnLayout {
                spacing: Space.tight
                Text {
                    text: "Olto Drive Settings"
                    font: Type.headlineDemiBold
                    color: Brand.ink
                }
                Text {
                    objectName: "activeBoxLine"
                    text: "Active Box: " + view.model.activeBoxDisplayName
                    textFormat: Text.PlainText
                    font: Type.detail
                    color: Brand.muted
                }
            }
            Item { Layout.fillWidth: true }
            Spinner {
                visible: CommandSession.busy !== ""
                implicitWidth: 15
                implicitHeight: 15
            }
            Text {
                objectName: "busyText"
                visible: CommandSession.busy !== ""
                text: CommandSession.busy
                textFormat: Text.PlainText
                font: Type.detail
                color: Brand.muted
            }
            BrandButton {
                objectName: "done"
                visible: view.closable
                primary: true
                text: "Done"
                onClicked: view.closeRequested()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }
        Flickable {
            id: scroll
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: cards.implicitHeight + 2 * Space.edge
            boundsBehavior: Flickable.StopAtBounds
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AlwaysOn }

            ColumnLayout {
                id: cards
                x: Space.edge
                y: Space.edge
                width: scroll.width - 2 * Space.edge
                spacing: Space.section

                SettingsCard {
                    objectName: "accountCard"
                    title: "ACCOUNT"
                    AccountSection { model: view.model; account: view.account }
                }
                SettingsCard {
                    objectName: "encryptionCard"
                    title: "SYNC & ZERO-KNOWLEDGE ENCRYPTION"
                    HostedEncryptionSection { shown: view.shown }
                }
                SettingsCard {
                    objectName: "recoveryCard"
                    title: "ZERO-KNOWLEDGE RECOVERY KEY"
                    RecoverySection { workspaceExists: view.shown.workspaceExists; recovery: view.recovery; view: view }
                }
                SettingsCard {
                    objectName: "storageCard"
                    title: "STORAGE & PERFORMANCE"
                    StorageSpeedSection { model: view.model }
                }
                SettingsCard {
                    objectName: "workspaceCard"
                    title: "WORKSPACE & STARTUP"
                    WorkspaceSection {
                        model: view.model
                        launchAtLogin: view.launchAtLogin
                        defaultWorkspacePath: view.defaultWorkspacePath
                    }
                }
                SettingsCard {
                    objectName: "backupCard"
                    title: "PORTABLE BACKUP (.QLB) & DIAGNOSTICS"
                    BackupSection { recovery: view.recovery; view: view }
                }
                SettingsCard {
                    objectName: "updatesCard"
                    title: "SOFTWARE UPDATES"
                    UpdatesSection { release: view.release }
                }
            }
        }
    }

    // Replacing the key voids the one saved before: ask first.
    Confirmation {
        id: rotateDialog
        objectName: "rotateDialog"
        width: Math.min(380, parent ? parent.width - 32 : 380)
        title: "Rotate Zero-Knowledge Recovery Key?"
        message: "Generating a new recovery key replaces the saved recovery envelope on this computer. Save the new qlrk- key or 24-word phrase immediately so you can still restore on another device."
        confirmText: "Generate New Recovery Key"
        confirmName: "generateNewKey"
        onClosed: view.confirmRotateRecovery = false
        onConfirmed: {
            view.revealZeroKnowledgeKey = false
            view.recovery.revealRecoveryKey()
            rotateDialog.close()
        }
    }

    // The program made a new key but its answer could not be read in full:
    // the user must take this in before going on.
    C.Popup {
        id: failureDialog
        objectName: "revealFailureDialog"
        anchors.centerIn: parent
        width: 400
        modal: true
        T.Overlay.modal: Rectangle { color: Brand.withOpacity("#000000", 0.35) }
        closePolicy: C.Popup.NoAutoClose
        padding: Space.edge
        background: Rectangle { radius: Corner.dialog; color: Brand.surface; border.width: 1; border.color: Brand.warn }
        contentItem: ColumnLayout {
            spacing: Space.section
            RowLayout {
                spacing: Space.group
                Symbol { name: "exclamationmark.triangle.fill"; size: 14; color: Brand.warn; knockout: Brand.surface }
                Text { text: "A New Recovery Key Was Made"; font: Type.titleDemiBold; color: Brand.ink }
            }
            Text {
                objectName: "revealFailureText"
                Layout.fillWidth: true
                text: view.revealFailure
                textFormat: Text.PlainText
                font: Type.body
                color: Brand.ink
                wrapMode: Text.Wrap
            }
            BrandButton {
                Layout.alignment: Qt.AlignRight
                primary: true
                text: "I Understand"
                onClicked: view.recovery.dismissRevealFailure()
            }
        }
    }

    // Over the cards rather than above them: a notice never moves what the
    // next click is aimed at.
    NoticeBanner {
        objectName: "settingsNotice"
        x: Space.edge
        y: scroll.parent.y + scroll.y + 10
        width: view.width - 2 * Space.edge
        z: 2
        Rectangle { anchors.fill: parent; z: -1; radius: Corner.card; color: Brand.paper }
    }
}
