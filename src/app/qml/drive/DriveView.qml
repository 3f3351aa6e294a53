import QtQuick
import QtQuick.Templates as T
import OltoDrive

// The main drive screen, in the tray panel (inWindow false) and in the main
// window "Olto Drive" (inWindow true): the header, then a scrolling column
// whose first block follows the state of the last overview.
Item {
    id: driveView

    property DriveModel model: DriveModel
    // The release check, whose offered release the banner shows.
    property ReleaseCheck release: ReleaseCheck
    // The conflict review.
    property ConflictCommands conflicts: ConflictReviewModel
    // The app's actions, which the menu shows and runs.
    property AppActions actions: AppActions
    property bool inWindow: false
    // The application's window operations, which Main.qml gives.
    property WindowHost host
    property bool showConflicts: false

    readonly property drivePresentation presentation: model.presentation
    readonly property string contentState: presentation.screenState
    // The revisions' model.
    property HistoryModel historyModel: HistoryModel
    readonly property RevisionList revisions: historyModel.revisions
    // The newest handoff's model.
    property HandoffsModel handoffsModel: HandoffsModel
    readonly property HandoffList handoffs: handoffsModel.handoffs

    implicitWidth: WindowSize.mainWidth
    implicitHeight: header.implicitHeight + scroll.height
    width: WindowSize.mainWidth

    function abbreviateHome(path: string): string {
        return model.abbreviateHome(path)
    }

    // In the window the sheet shows at once; from the panel the model parks
    // it and hands it to the window once that is in front.
    function openSheetInWindow(sheet) {
        if (inWindow)
            SheetRouter.activeSheet = sheet
        else
            SheetRouter.requestSheet(sheet)
    }

    // From the panel the window comes forward first: the action runs once
    // the window system made it the active window.
    function inWindowDo(action) {
        if (inWindow) {
            action()
            return
        }
        host.openMainWindow()
        host.whenActive(action)
    }

    function openSettingsWindow() {
        host.openSettings()
    }

    // The menu's items, and choosing one: the app's actions run it.
    function menuItems(): var {
        return inWindow ? actions.windowMenu : actions.panelMenu
    }

    function menuAction(action: int) {
        actions.run(action, inWindow ? ActionMenu.Window : ActionMenu.Panel)
    }

    Component.onCompleted: {
        // The app's model loads them once the first frame is out: a view
        // made before would only hold that frame up with two more commands.
        if (contentState === "ready" && !model.awaitingFirstFrame) {
            historyModel.loadHistory(true)
            handoffsModel.loadHandoffs()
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
                    message: CommandSession.notice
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
                        buttonEnabled: CommandSession.busy === ""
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
                        buttonEnabled: CommandSession.busy === ""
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
                    command: driveView.model.unlockByHand
                    onActivated: driveView.model.unlock()
                    onCopyCommand: CommandSession.copyString(command, "Unlock command copied to clipboard")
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
                    Rule { width: parent.width; visible: driveView.handoffs.count > 0 }
                    Loader {
                        active: driveView.handoffs.count > 0
                        visible: active
                        width: parent.width
                        sourceComponent: ActiveHandoffCard {
                            handoff: driveView.handoffs.latest
                            onCopy: driveView.handoffsModel.copyHandoffPrompt()
                        }
                    }
                    Rule { width: parent.width; visible: driveView.revisions.count > 0 }
                    Loader {
                        active: driveView.revisions.count > 0
                        visible: active
                        width: parent.width
                        sourceComponent: LatestActivityStrip {
                            view: driveView
                            revision: driveView.revisions.latest
                        }
                    }
                    Rule { width: parent.width }
                    CompactFooter { width: parent.width; view: driveView; presentation: driveView.presentation }
                }
            }

            Loader {
                active: CommandSession.notice !== ""
                // Without an overview it is the message of the unreadable
                // state; a locked workspace has none and still says how its
                // unlock went.
                visible: active && (driveView.presentation.hasOverview || driveView.contentState === "locked")
                width: parent.width
                sourceComponent: Item {
                    implicitHeight: notice.implicitHeight + 12
                    NoticeBanner {
                        id: notice
                        objectName: "noticeBanner"
                        x: 16
                        width: parent.width - 32
                    }
                }
            }

            Rule { width: parent.width; visible: updateBanner.visible }
            Loader {
                id: updateBanner
                objectName: "updateBanner"
                active: !!driveView.release.update && driveView.presentation.hasOverview
                visible: active
                width: parent.width
                sourceComponent: UpdateBanner { release: driveView.release }
            }
        }
    }
}
