import QtQuick
import QtQuick.Templates as T
import OltoDrive
import OltoDrive.Model
import "OverviewText.js" as OverviewText

// The main drive screen, in the tray panel (inWindow false) and in the main
// window "Olto Drive" (inWindow true): the header, then a scrolling column
// whose first block follows the state of the last overview.
Item {
    id: driveView

    property var model: DriveModel
    // The release check and the account's sign-in; Main.qml gives the app's
    // own, tests a stand-in model that plays all three.
    property var release: model
    property var account: model
    property var backups: BackupActions
    // The conflict review; tests give the stand-in model.
    property var conflicts: ConflictReviewModel
    property bool inWindow: false
    // The application's window operations: openMainWindow(), frontMainWindow(),
    // openSettings() and quit(). Main.qml provides them; tests a stand-in.
    property var host
    property bool showConflicts: false

    readonly property var overview: OverviewText.isSet(model.overview) ? model.overview : null
    readonly property string contentState: OverviewText.contentState(overview, model.loaded, !!model.locked,
                                                                            !!model.setupUnfinished)
    // The revisions' model (HistoryModel); stand-ins carry them on the model.
    property var historyModel: model
    readonly property var history: historyModel.history || []
    readonly property var handoffs: model.handoffs || []

    implicitWidth: 416
    implicitHeight: header.implicitHeight + scroll.height
    width: 416

    function abbreviateHome(path) {
        return model.abbreviateHome ? model.abbreviateHome(path) : path
    }

    // Runs an action after the window had 0.12 seconds to come forward.
    function afterHandOff(action) {
        const timer = handOffTimer.createObject(driveView)
        timer.triggered.connect(function () {
            action()
            timer.destroy()
        })
        timer.start()
    }
    Component {
        id: handOffTimer
        Timer { interval: 120 }
    }

    // In the window the sheet shows at once; from the panel the model parks
    // it and hands it to the window once that is in front.
    function openSheetInWindow(sheet) {
        if (inWindow)
            model.activeSheet = sheet
        else
            model.requestSheet(sheet)
    }

    function inWindowDo(action) {
        if (inWindow) {
            action()
            return
        }
        host.openMainWindow()
        afterHandOff(function () {
            host.frontMainWindow()
            action()
        })
    }

    function openSettingsWindow() {
        host.openSettings()
    }

    function menuItems() {
        const busy = !!model.busy
        const linked = !!overview && !!overview.mount && !!overview.mount.linked
        const items = [
            { text: "Sync Now", key: "sync", enabled: !busy && linked },
            { text: "Refresh", key: "refresh", enabled: true },
            { separator: true },
            { text: "Shared Memory Recall…", key: "recall", enabled: true },
            { text: "Encrypted Boxes…", key: "boxes", enabled: true },
            { text: "Coding Agents Hub…", key: "agents", enabled: true },
            { text: "Activity & Guardrails…", key: "activity", enabled: true }
        ]
        if (!inWindow)
            items.push({ text: "Open Olto Drive Window", key: "openWindow", enabled: true })
        items.push({ separator: true },
                   { text: "Save Backup…", key: "saveBackup", enabled: !busy && !!overview && !!overview.workspace_exists },
                   { text: "Export Diagnostics…", key: "exportDiagnostics", enabled: !busy && !!overview && !!overview.workspace_exists },
                   { separator: true },
                   { text: "Settings…", key: "settings", enabled: true },
                   { text: "Check for Updates…", key: "checkUpdates", enabled: !release.checkingUpdate },
                   { separator: true })
        const account = overview ? overview.account : null
        if (account && account.signed_in) {
            if (account.profile && OverviewText.isSet(account.profile.email))
                items.push({ text: account.profile.email, key: "", enabled: false })
            items.push({ text: "Sign Out", key: "signOut", enabled: true })
        } else {
            items.push({ text: "Sign In to Cloud (Optional)…", key: "signIn", enabled: true })
        }
        items.push({ text: "Quit Olto Drive", key: "quit", enabled: true })
        return items
    }

    function menuAction(key) {
        switch (key) {
        case "sync": model.sync(); break
        case "refresh": model.refresh(); break
        case "recall":
        case "boxes":
        case "agents":
        case "activity": openSheetInWindow(Sheets.make(key)); break
        case "openWindow": inWindowDo(function () {}); break
        case "saveBackup": inWindowDo(function () { backups.saveBackup() }); break
        case "exportDiagnostics": inWindowDo(function () { backups.exportDoctorBundle() }); break
        case "settings": openSettingsWindow(); break
        case "checkUpdates": release.checkForUpdate(true); break
        case "signOut": account.signOut(); break
        case "signIn": inWindowDo(function () { account.signIn() }); break
        case "quit": host.quit(); break
        }
    }

    Component.onCompleted: {
        if (host && host.registerOpener)
            host.registerOpener()
        if (inWindow && model.consumePendingSheetIfNeeded)
            model.consumePendingSheetIfNeeded()
        // The app's model loads them once the first frame is out: a view
        // made before would only hold that frame up with two more commands.
        if (contentState === "ready" && !model.awaitingFirstFrame) {
            if (historyModel.loadHistory)
                historyModel.loadHistory(true)
            if (model.loadHandoffs)
                model.loadHandoffs()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Brand.paper
    }

    DriveHeader {
        id: header
        width: parent.width
        view: driveView
    }

    Flickable {
        id: scroll
        objectName: "driveScroll"
        y: header.height
        width: parent.width
        readonly property real tallest: driveView.inWindow ? 640 : 540
        height: Math.min(column.implicitHeight, tallest)
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Read from the column alone, so it never flips while the sizes follow one another.
        readonly property bool overflowing: column.implicitHeight > tallest
        onOverflowingChanged: attachScrollBar()
        Component.onCompleted: attachScrollBar()
        function attachScrollBar() {
            if (!overflowing || T.ScrollBar.vertical)
                return
            T.ScrollBar.vertical = Qt.createComponent("DriveScrollBar.qml").createObject(scroll, {
                visible: Qt.binding(() => scroll.overflowing)
            })
        }

        Column {
            id: column
            width: scroll.width

            // The blocks a state does not show are not made: the window's
            // first frame waits for every one that is.
            Item {
                objectName: "loading"
                visible: driveView.contentState === "loading"
                width: parent.width
                height: visible ? 110 : 0
                Loader {
                    anchors.centerIn: parent
                    active: parent.visible
                    sourceComponent: Spinner {}
                }
            }

            Rule { width: parent.width; visible: driveView.contentState !== "loading" }

            Loader {
                objectName: "unreadableState"
                active: driveView.contentState === "unreadable"
                visible: active
                width: parent.width
                sourceComponent: StateMessage {
                    title: "Can’t read the workspace"
                    message: driveView.model.notice || ""
                    buttonTitle: "Try Again"
                    onActivated: driveView.model.refresh()
                }
            }
            Loader {
                objectName: "firstRunState"
                active: driveView.contentState === "firstRun"
                visible: active
                width: parent.width
                sourceComponent: driveView.model.setupUnfinished ? unfinishedSetup : firstRun
                Component {
                    id: firstRun
                    StateMessage {
                        title: "Your encrypted workspace, on this computer"
                        message: "Create a local drive at " + driveView.abbreviateHome(driveView.model.mountPath || "")
                                 + ". Zero-knowledge end-to-end encryption, instant conflict-safe revisions, "
                                 + "1-click AI agent connect, and live sync across computers & sandboxes — "
                                 + "no account or terminal setup required."
                        buttonTitle: "Create Encrypted Drive"
                        buttonEnabled: !driveView.model.busy
                        onActivated: driveView.model.createDrive()
                    }
                }
                Component {
                    id: unfinishedSetup
                    StateMessage {
                        title: "Your drive isn’t set up yet"
                        message: "Olto Drive couldn’t keep your drive’s key in the keyring: it refused, or its "
                                 + "prompt was cancelled. Nothing was lost. Try again, and allow access when the "
                                 + "keyring asks."
                        buttonTitle: "Try Again"
                        buttonEnabled: !driveView.model.busy
                        onActivated: driveView.model.createDrive()
                    }
                }
            }
            Loader {
                objectName: "lockedState"
                active: driveView.contentState === "locked"
                visible: active
                width: parent.width
                sourceComponent: StateMessage {
                    title: "Workspace Locked"
                    message: "Unlock this computer for " + (driveView.model.activeBoxDisplayName || "Default")
                             + ". The app never sees your passphrase."
                    buttonTitle: "Unlock in a Terminal…"
                    onActivated: driveView.model.unlock()
                }
            }

            Loader {
                objectName: "readyState"
                active: driveView.contentState === "ready"
                visible: active
                width: parent.width
                sourceComponent: Column {
                    width: column.width
                    DriveOverview { width: parent.width; view: driveView }
                    Rule { width: parent.width; visible: driveView.handoffs.length > 0 }
                    Loader {
                        active: driveView.handoffs.length > 0
                        visible: active
                        width: parent.width
                        sourceComponent: ActiveHandoffCard {
                            handoff: driveView.handoffs.length > 0 ? driveView.handoffs[0] : ({})
                            onCopy: driveView.model.copyHandoffPrompt(driveView.handoffs[0])
                        }
                    }
                    Rule { width: parent.width; visible: driveView.history.length > 0 }
                    Loader {
                        active: driveView.history.length > 0
                        visible: active
                        width: parent.width
                        sourceComponent: LatestActivityStrip {
                            view: driveView
                            revision: driveView.history.length > 0 ? driveView.history[0] : ({})
                        }
                    }
                    Rule { width: parent.width }
                    CompactFooter { width: parent.width; view: driveView; overview: driveView.overview }
                }
            }

            Loader {
                active: !!driveView.model.notice
                visible: active && !!driveView.overview
                width: parent.width
                sourceComponent: Item {
                    implicitHeight: notice.implicitHeight + 12
                    NoticeBanner {
                        id: notice
                        objectName: "noticeBanner"
                        x: 16
                        width: parent.width - 32
                        model: driveView.model
                    }
                }
            }

            Rule { width: parent.width; visible: updateBanner.visible }
            Loader {
                id: updateBanner
                objectName: "updateBanner"
                active: !!driveView.release.update && !!driveView.overview
                visible: active
                width: parent.width
                sourceComponent: UpdateBanner { model: driveView.release }
            }
        }
    }
}
