pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import OltoDrive

// Presents the router's active sheet on the main window, each sheet in a
// window of its own (SheetWindows). When a sheet goes away a waiting sign-in
// is cancelled and the inspected conflict forgotten. Also asks before a
// conflict is discarded. Only the main window has one.
Item {
    id: presenter
    property DriveModel model
    // ConflictReviewModel: the inspected conflict and the discard.
    property ConflictCommands conflicts
    property Window window
    // Whose sign-in a dismissal cancels.
    property AccountModel account: AccountModel

    readonly property alias windows: windows
    readonly property alias sheetWindow: windows.sheetWindow
    readonly property alias shownId: windows.shownId
    SheetWindows {
        id: windows
        window: presenter.window
        model: presenter.model
        onDismissed: {
            if (presenter.account.signInCode)
                presenter.account.cancelSignIn()
            if (presenter.conflicts)
                presenter.conflicts.inspectedConflictDetail = null
        }
    }

    // A sheet asks on its own window. The question is made the first time
    // the window asks it, not with the window, and kept. Made here rather
    // than by a Loader: Qt 6.4's Loader refuses this file's bound components.
    readonly property bool discardAsked: sheetWindow === null && !!conflicts && !!conflicts.discarding
    property DiscardConfirmation discardQuestion: null
    onDiscardAskedChanged: askDiscard()
    Component.onCompleted: askDiscard()
    function askDiscard() {
        if (discardAsked && !discardQuestion)
            discardQuestion = discardConfirmation.createObject(presenter)
    }
    Component {
        id: discardConfirmation
        DiscardConfirmation {
            objectName: "discardConfirmation"
            conflicts: presenter.conflicts
            active: presenter.sheetWindow === null
        }
    }
}
