import QtQuick
import QtTest
import OltoDrive
import "Overviews.js" as Overviews

TestCase {
    id: testCase
    name: "SheetRouter"
    width: WindowSize.mainWidth
    height: 500
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInModel {} }
    Component { id: routerComponent; SheetRouter { anchors.fill: parent } }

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

    // Every kind of sheet, each shown by the stand-in screen.
    function standInScreens() {
        const screens = {}
        for (const kind of ["signIn", "agents", "boxes", "recall", "activity", "conflict"])
            screens[kind] = { source: Qt.resolvedUrl("StandInSheet.qml"), properties: {} }
        return screens
    }

    function makeRouter(properties) {
        const model = createTemporaryObject(modelComponent, testCase, properties || {})
        const router = createTemporaryObject(routerComponent, testCase,
                                             { model: model, conflicts: model, screens: standInScreens() })
        return router
    }

    function test_presents_replaces_and_dismisses() {
        const router = makeRouter()
        const model = router.model
        model.activeSheet = Sheets.make("boxes")
        verify(router.sheetWindow)
        const first = router.sheetWindow
        model.activeSheet = Sheets.make("boxes")
        compare(router.sheetWindow, first)
        model.activeSheet = Sheets.conflict(Overviews.conflict("a"))
        verify(router.sheetWindow !== first)
        compare(router.shownId, "conflict-a")
        compare(router.sheetWindow.conflict, null)
        const second = router.sheetWindow
        model.activeSheet = Sheets.conflict(Overviews.conflict("b"))
        verify(router.sheetWindow !== second)
        // Closing the window clears the sheet and forgets the inspected conflict.
        model.inspectedConflictDetail = { conflict_id: "b" }
        router.sheetWindow.close()
        compare(model.activeSheet, "")
        compare(router.sheetWindow, null)
        compare(model.inspectedConflictDetail, null)
    }

    function test_loads_a_screen_from_its_file_with_its_properties() {
        const model = createTemporaryObject(modelComponent, testCase, { signInCode: "ABCD-EFGH" })
        const screens = standInScreens()
        screens.signIn = { source: "qrc:/qt/qml/OltoDrive/account/SignInSheet.qml",
                           properties: { objectName: "shownSignIn" } }
        const router = createTemporaryObject(routerComponent, testCase,
                                             { model: model, conflicts: model, screens: screens })
        model.activeSheet = Sheets.make("signIn")
        compare(router.sheetWindow.title, "Sign In")
        const sheet = findChild(router.sheetWindow.contentItem, "shownSignIn")
        verify(sheet)
        compare(sheet.code, "ABCD-EFGH")
        // Another kind, its own file.
        model.activeSheet = Sheets.make("boxes")
        compare(router.sheetWindow.title, "Stand-in")
    }

    function test_conflict_sheet_carries_its_conflict() {
        const router = makeRouter({ overview: Overviews.ready({ conflicts: [Overviews.conflict("a"), Overviews.conflict("b")] }) })
        router.model.activeSheet = "conflict-b"
        compare(router.sheetWindow.conflict.conflict_id, "b")
    }

    function test_closing_sign_in_cancels_a_waiting_code() {
        const router = makeRouter()
        const model = router.model
        model.activeSheet = Sheets.make("signIn")
        model.signInCode = "ABCD-EFGH"
        model.activeSheet = ""
        compare(model.called("cancelSignIn").length, 1)
        model.activeSheet = Sheets.make("agents")
        model.activeSheet = ""
        compare(model.called("cancelSignIn").length, 1)
    }

    function test_discard_confirmation() {
        const router = makeRouter()
        const model = router.model
        compare(findChild(router, "discardConfirmation"), null, "made the first time it is asked")
        model.discarding = Overviews.conflict("abc")
        tryVerify(function () { return findChild(router, "discardConfirmation") !== null })
        const dialog = findChild(router, "discardConfirmation")
        tryCompare(dialog, "opened", true)
        const confirm = findChild(dialog.contentItem, "confirmDiscard")
        model.busy = "Syncing…"
        verify(!confirm.enabled)
        model.busy = ""
        verify(confirm.enabled)
        mouseClick(confirm)
        compare(model.called("discard").length, 1)
        compare(model.called("discard")[0].argument.conflict_id, "abc")
        compare(model.discarding, null)
        tryCompare(dialog, "visible", false)

        model.discarding = Overviews.conflict("def")
        tryCompare(dialog, "opened", true)
        mouseClick(findChild(dialog.contentItem, "cancelDiscard"))
        compare(model.discarding, null)
        compare(model.called("discard").length, 1)
        tryCompare(dialog, "visible", false)
        model.discarding = Overviews.conflict("ghi")
        tryCompare(dialog, "opened", true)
    }
}
