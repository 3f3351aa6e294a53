pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import OltoDrive

// Presents the router's active sheet on the main window: each sheet opens as a
// modal window of its own above it (the sheets are wider than the window),
// replaced when a sheet with another id is asked for. When a sheet goes away
// a waiting sign-in is cancelled and the inspected conflict forgotten. Also
// asks before a conflict is discarded. Only the main window has one.
Item {
    id: presenter
    property DriveModel model
    // ConflictReviewModel: the inspected conflict and the discard.
    property var conflicts
    property Window window
    // Whose sign-in a dismissal cancels: the app's AccountModel, or the model.
    property var account: model

    readonly property string activeId: Sheets.id(SheetRouter.activeSheet)
    property string shownId: ""
    property Window sheetWindow: null

    onActiveIdChanged: present()
    Component.onCompleted: {
        present()
        compileAhead()
        askDiscard()
    }

    // The files of the router's screens marked `ahead`, compiled on the QML loader's
    // thread once the window's first frame is out, and kept: the engine then
    // holds their types (and the controls' style the main window never loads).
    // Begun a turn later, after the rest of the work that waited for the
    // first frame. Once compiled, each such screen's window is made too,
    // hidden (it has no surface until it shows), so that opening the sheet
    // only shows it; made again after it goes away.
    property var compiledAhead: []
    // Kinds to their windows made ahead and not yet shown.
    property var madeAhead: ({})
    readonly property bool startSettled: !!model && model.awaitingFirstFrame === false
    onStartSettledChanged: Qt.callLater(compileAhead)
    function compileAhead() {
        if (!startSettled || compiledAhead.length > 0)
            return
        compiledAhead = SheetRouter.aheadKinds.map(kind => {
            const compiled = Qt.createComponent(SheetRouter.screen(kind).source, Component.Asynchronous, presenter)
            compiled.statusChanged.connect(makeAhead)
            return compiled
        })
        makeAhead()
    }
    function makeAhead() {
        SheetRouter.aheadKinds.forEach((kind, i) => {
            const compiled = compiledAhead[i]
            if (!compiled || compiled.status !== Component.Ready || madeAhead[kind] || shownId === kind)
                return
            madeAhead[kind] = sheetFrame.createObject(presenter, { sheetId: kind, conflict: null, screen: SheetRouter.screen(kind) })
        })
    }

    function present() {
        if (activeId === shownId)
            return
        const previous = sheetWindow
        sheetWindow = null
        shownId = activeId
        if (previous) {
            previous.destroy()
            dismissed()
            Qt.callLater(makeAhead)
        }
        if (activeId === "")
            return
        const kind = Sheets.kind(activeId)
        const made = madeAhead[activeId]
        delete madeAhead[activeId]
        sheetWindow = made || sheetFrame.createObject(presenter, {
            sheetId: activeId, conflict: kind === "conflict" ? model.sheetConflict(activeId) : null, screen: SheetRouter.screen(kind)
        })
        sheetWindow.show()
        sheetWindow.requestActivate()
    }

    function dismissed() {
        if (account.signInCode)
            account.cancelSignIn()
        if (conflicts)
            conflicts.inspectedConflictDetail = null
    }

    Component {
        id: sheetFrame
        Window {
            id: frame
            property string sheetId
            property var conflict
            property sheetScreen screen
            transientParent: presenter.window
            modality: Qt.WindowModal
            title: loader.item && loader.item.title ? loader.item.title : "Olto Drive"
            color: Brand.paper
            palette.toolTipBase: Brand.surface
            palette.toolTipText: Brand.ink
            width: loader.item ? loader.item.implicitWidth : WindowSize.sheetPlaceholder.width
            height: loader.item ? loader.item.implicitHeight : WindowSize.sheetPlaceholder.height
            // Closing the window is the platform's dismissal: the sheet is gone.
            onClosing: {
                if (presenter.sheetWindow === frame)
                    SheetRouter.activeSheet = ""
            }
            Loader {
                id: loader
                anchors.fill: parent
                // A sheet reads the app's models by default; the conflict's
                // sheet is also given its conflict.
                Component.onCompleted: setSource(frame.screen.source, frame.conflict
                                                 ? Object.assign({ conflict: frame.conflict }, frame.screen.properties)
                                                 : frame.screen.properties)
            }
        }
    }

    // A sheet asks on its own window. The question is made the first time
    // the window asks it, not with the window, and kept. Made here rather
    // than by a Loader: Qt 6.4's Loader refuses this file's bound components.
    readonly property bool discardAsked: sheetWindow === null && !!conflicts && !!conflicts.discarding
    property DiscardConfirmation discardQuestion: null
    onDiscardAskedChanged: askDiscard()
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
