import QtQuick
import QtQuick.Window
import QtTest
import OltoDrive
import OltoDriveTest
import "Overviews.js" as Overviews

TestCase {
    id: testCase
    name: "SheetPresenter"
    width: WindowSize.mainWidth
    height: 500
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInDrive {} }
    Component { id: conflictsComponent; StandInConflicts {} }
    Component { id: accountComponent; StandInAccount {} }
    Component { id: historyComponent; StandInHistory {} }
    Component { id: presenterComponent; SheetPresenter { anchors.fill: parent } }

    function cleanup() { SessionKnobs.reset() }

    // A window a sheet was shown in, which goes away with the sheet.
    property Window replaced: null

    function test_ids() {
        compare(Sheets.id(Sheets.conflict(Overviews.conflict("abc"))), "conflict-abc")
        for (const kind of ["signIn", "agents", "boxes", "recall", "activity"])
            compare(Sheets.id(Sheets.make(kind)), kind)
        compare(Sheets.id(null), "")
        compare(Sheets.id(""), "")
        compare(Sheets.make("nonsense"), "")
        compare(Sheets.id("nonsense"), "")
        compare(Sheets.kind("conflict-abc"), "conflict")
        compare(Sheets.kind("boxes"), "boxes")
    }

    // The app's own screens: every kind has a file that compiles, and only
    // the activity feed's window is made ahead.
    function test_app_screens() {
        for (const kind of ["signIn", "agents", "boxes", "recall", "activity", "conflict"]) {
            const compiled = Qt.createComponent(SheetRouter.screen(kind).source)
            compare(compiled.status, Component.Ready, kind + ": " + compiled.errorString())
        }
        compare(SheetRouter.screen("nonsense").source, "")
        compare(SheetRouter.aheadKinds, ["activity"])
    }

    // Every kind of sheet, each shown by the stand-in screen.
    function standInScreens() {
        const screens = {}
        for (const kind of ["signIn", "agents", "boxes", "recall", "activity", "conflict"])
            screens[kind] = { source: Qt.resolvedUrl("StandInSheet.qml"), properties: {} }
        return screens
    }

    function makePresenter(properties) {
        const model = createTemporaryObject(modelComponent, testCase, { state: properties || {} })
        SessionKnobs.setSheetScreens(standInScreens())
        const conflicts = createTemporaryObject(conflictsComponent, testCase)
        const account = createTemporaryObject(accountComponent, testCase)
        return createTemporaryObject(presenterComponent, testCase,
                                     { model: model, conflicts: conflicts, account: account })
    }

    function test_presents_replaces_and_dismisses() {
        const presenter = makePresenter()
        SheetRouter.activeSheet = Sheets.make("boxes")
        verify(presenter.sheetWindow)
        const first = presenter.sheetWindow
        verify(first.visible)
        SheetRouter.activeSheet = Sheets.make("boxes")
        compare(presenter.sheetWindow, first)
        replaced = first
        SheetRouter.activeSheet = Sheets.conflict(Overviews.conflict("a"))
        verify(presenter.sheetWindow !== first)
        compare(presenter.shownId, "conflict-a")
        // Not in the overview: the sheet shows the detail's own.
        compare(presenter.sheetWindow.screen.conflict, null)
        tryCompare(testCase, "replaced", null)
        const second = presenter.sheetWindow
        SheetRouter.activeSheet = Sheets.conflict(Overviews.conflict("b"))
        verify(presenter.sheetWindow !== second)
        // Closing the window clears the sheet and forgets the inspected conflict.
        const conflicts = presenter.conflicts
        conflicts.inspectedConflictDetail = Overviews.conflict("b")
        presenter.sheetWindow.close()
        compare(SheetRouter.activeSheet, "")
        compare(presenter.sheetWindow, null)
        compare(conflicts.inspectedConflictDetail, null)
    }

    function test_loads_a_screen_from_its_file_with_its_properties() {
        const model = createTemporaryObject(modelComponent, testCase)
        const account = createTemporaryObject(accountComponent, testCase, { waitingCode: "ABCD-EFGH" })
        const screens = standInScreens()
        screens.signIn = { source: "qrc:/qt/qml/OltoDrive/account/SignInSheet.qml",
                           properties: { objectName: "shownSignIn", account: account } }
        SessionKnobs.setSheetScreens(screens)
        const presenter = createTemporaryObject(presenterComponent, testCase, { model: model, account: account })
        SheetRouter.activeSheet = Sheets.make("signIn")
        compare(presenter.sheetWindow.title, "Sign In")
        const sheet = findChild(presenter.sheetWindow.contentItem, "shownSignIn")
        verify(sheet)
        compare(sheet.code, "ABCD-EFGH")
        // Another kind, its own file.
        SheetRouter.activeSheet = Sheets.make("boxes")
        compare(presenter.sheetWindow.title, "Stand-in")
    }

    // A screen marked `ahead` is compiled once the window's first frame is
    // out (not before: it would hold that frame up), then its window is made
    // hidden; opening the sheet shows that window with the real file, and
    // another is made hidden once it goes away.
    function test_makes_marked_screens_ahead_once_the_start_settles() {
        const model = createTemporaryObject(modelComponent, testCase, { state: { awaitingFirstFrame: true } })
        const history = createTemporaryObject(historyComponent, testCase)
        const screens = standInScreens()
        screens.activity = { source: "qrc:/qt/qml/OltoDrive/activity/ActivityFeedSheet.qml",
                             properties: { model: model, history: history }, ahead: true }
        SessionKnobs.setSheetScreens(screens)
        const presenter = createTemporaryObject(presenterComponent, testCase, { model: model })
        const windows = presenter.windows
        compare(windows.windowAhead("activity"), null)
        model.state = { awaitingFirstFrame: false }
        tryVerify(() => windows.windowAhead("activity") !== null)
        const made = windows.windowAhead("activity")
        verify(!made.visible)
        compare(made.title, "Live Activity & Guardrails")
        compare(made.screen.history, history)
        // Other sheets are made when they open.
        SheetRouter.activeSheet = Sheets.make("boxes")
        compare(windows.windowAhead("activity"), made)
        compare(presenter.sheetWindow.title, "Stand-in")
        // Opening it shows the window made ahead: not another.
        SheetRouter.activeSheet = Sheets.make("activity")
        compare(presenter.sheetWindow, made)
        verify(made.visible)
        compare(windows.windowAhead("activity"), null)
        replaced = made
        SheetRouter.activeSheet = ""
        tryCompare(testCase, "replaced", null)
        tryVerify(() => windows.windowAhead("activity") !== null)
        verify(!windows.windowAhead("activity").visible)
    }

    function test_conflict_sheet_carries_its_conflict() {
        const presenter = makePresenter({ overview: Overviews.ready({ conflicts: [Overviews.conflict("a"), Overviews.conflict("b")] }) })
        SheetRouter.activeSheet = "conflict-b"
        compare(presenter.sheetWindow.screen.conflict.conflict_id, "b")
    }

    function test_closing_sign_in_cancels_a_waiting_code() {
        const presenter = makePresenter()
        const account = presenter.account
        SheetRouter.activeSheet = Sheets.make("signIn")
        account.waitingCode = "ABCD-EFGH"
        SheetRouter.activeSheet = ""
        compare(account.called("cancelSignIn").length, 1)
        SheetRouter.activeSheet = Sheets.make("agents")
        SheetRouter.activeSheet = ""
        compare(account.called("cancelSignIn").length, 1)
    }

    function test_discard_confirmation() {
        const presenter = makePresenter()
        const conflicts = presenter.conflicts
        compare(findChild(presenter, "discardConfirmation"), null, "made the first time it is asked")
        conflicts.discarding = Overviews.conflict("abc")
        tryVerify(function () { return findChild(presenter, "discardConfirmation") !== null })
        const dialog = findChild(presenter, "discardConfirmation")
        tryCompare(dialog, "opened", true)
        const confirm = findChild(dialog.contentItem, "confirmDiscard")
        SessionKnobs.setBusy("Syncing…")
        verify(!confirm.enabled)
        SessionKnobs.setBusy("")
        verify(confirm.enabled)
        mouseClick(confirm)
        compare(conflicts.called("discard").length, 1)
        compare(conflicts.called("discard")[0].argument.conflict_id, "abc")
        compare(conflicts.discarding, null)
        tryCompare(dialog, "visible", false)

        conflicts.discarding = Overviews.conflict("def")
        tryCompare(dialog, "opened", true)
        mouseClick(findChild(dialog.contentItem, "cancelDiscard"))
        compare(conflicts.discarding, null)
        compare(conflicts.called("discard").length, 1)
        tryCompare(dialog, "visible", false)
        conflicts.discarding = Overviews.conflict("ghi")
        tryCompare(dialog, "opened", true)
    }
}
