import QtQuick
import QtQuick.Window
import QtTest
import OltoDrive
import OltoDriveTest
import "Overviews.js" as Overviews

// What a keyboard user meets: Tab shows where the focus is on every control
// it reaches, a question takes Return as its default button and Escape as
// Cancel, and Escape closes the settings window.
TestCase {
    id: testCase
    name: "Keyboard"
    width: WindowSize.mainWidth
    height: 800
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInDrive {} }
    Component { id: windowComponent; Window { width: 100; height: 100; flags: Qt.Window | Qt.WindowDoesNotAcceptFocus } }
    Component { id: hostComponent; WindowHost {} }
    Component { id: releaseComponent; StandInRelease {} }
    Component { id: conflictsComponent; StandInConflicts {} }
    Component { id: historyComponent; StandInHistory {} }
    Component { id: handoffsComponent; StandInHandoffs {} }
    Component { id: viewComponent; DriveView {} }
    Component { id: sheetComponent; ActivityFeedSheet { anchors.fill: parent } }
    Component { id: settingsComponent; SettingsWindow {} }

    // Views go before their stand-in models, so no binding reads a model that is gone.
    property var views: []
    function cleanup() {
        for (const view of views)
            view.destroy()
        views = []
        SessionKnobs.reset()
        SheetRouter.activeSheet = ""
    }

    // Keys go to the test's window, in front as a user's would be.
    function inFront() {
        const window = testCase.Window.window
        window.requestActivate()
        tryVerify(function () { return window.active })
    }

    // The rings drawn in `item`, shown ones only.
    function shownRings(item) {
        const found = []
        function walk(at) {
            if (at.objectName === "focusRing" && at.visible)
                found.push(at)
            for (let i = 0; i < at.children.length; ++i)
                walk(at.children[i])
        }
        walk(item)
        return found
    }

    // The control that holds `ring`.
    function ringed(ring) {
        let at = ring.parent
        while (at && at.visualFocus === undefined)
            at = at.parent
        return at
    }

    function makeDriveView() {
        const history = createTemporaryObject(historyComponent, testCase, { historyRows: [] })
        const handoffs = createTemporaryObject(handoffsComponent, testCase, { handoffRows: [] })
        const release = createTemporaryObject(releaseComponent, testCase, { offered: null })
        const model = createTemporaryObject(modelComponent, testCase,
                                            { state: { loaded: true, overview: Overviews.ready({}) } })
        const host = createTemporaryObject(hostComponent, testCase,
                                           { window: createTemporaryObject(windowComponent, null) })
        const view = createTemporaryObject(viewComponent, testCase,
                                           { model: model, conflicts: createTemporaryObject(conflictsComponent, testCase),
                                             historyModel: history, handoffsModel: handoffs, release: release,
                                             host: host, actions: StandIns.actions(model, release), inWindow: true })
        verify(view)
        views.push(view)
        waitForRendering(view)
        return view
    }

    // Each Tab on the drive window lands on a control that shows it, and
    // only that one; a click shows none.
    function test_tab_shows_the_focus_on_each_control() {
        const view = makeDriveView()
        inFront()
        testCase.forceActiveFocus()
        const visited = []
        for (let i = 0; i < 16; ++i) {
            keyClick(Qt.Key_Tab)
            const focused = testCase.Window.activeFocusItem
            verify(focused && focused !== testCase, "Tab " + i + " reached no control")
            const rings = shownRings(view)
            compare(rings.length, 1, "Tab " + i + " on " + focused)
            compare(ringed(rings[0]), focused)
            if (visited.indexOf(focused) < 0)
                visited.push(focused)
        }
        const names = visited.map(function (control) { return control.text || control.objectName })
        console.info("Tab visits: " + names.join(", "))
        verify(visited.length >= 5, names)
        const boxes = visited[names.indexOf("Boxes")]
        verify(boxes, names)
        mouseClick(boxes)
        verify(boxes.activeFocus)
        compare(shownRings(view).length, 0)
    }

    function restoreQuestion() {
        const hello = { index: 0, operation: "write", operationBadge: "write", hasBefore: true,
                        displayPath: "notes/hello.txt", fileName: "hello.txt" }
        const revision = { sequence: "3", id: "3", actorName: "codex", actorBadge: "Codex", ownerActor: false,
                           when: "now", summary: "notes/hello.txt", changeCount: 1, firstChanges: [hello],
                           allChanges: [hello], revertible: true, undoable: true }
        const history = createTemporaryObject(historyComponent, testCase,
                                              { historyRows: [revision], allChanges: { "3": [hello] } })
        const sheet = createTemporaryObject(sheetComponent, testCase,
                                            { model: createTemporaryObject(modelComponent, testCase), history: history })
        views.push(sheet)
        waitForRendering(sheet)
        inFront()
        SheetRouter.activeSheet = "activity"
        const question = findChild(sheet, "revertConfirmation")
        sheet.pendingRevert = { kind: "file", change: hello, revision: revision }
        tryCompare(question, "opened", true)
        compare(findChild(question.contentItem, "confirmTitle").text, "Restore hello.txt?")
        return { sheet: sheet, question: question }
    }

    function test_return_answers_a_question_with_its_default_button() {
        const asked = restoreQuestion()
        keyClick(Qt.Key_Return)
        tryCompare(asked.question, "opened", false)
        compare(asked.sheet.history.called("restoreFile").length, 1)
        compare(SheetRouter.activeSheet, "activity")
    }

    // Tab walks the question's buttons, each showing it; Escape is Cancel
    // and leaves the sheet open.
    function test_tab_and_escape_in_a_question() {
        const asked = restoreQuestion()
        const names = []
        for (let i = 0; i < 2; ++i) {
            keyClick(Qt.Key_Tab)
            const rings = shownRings(asked.question.contentItem)
            compare(rings.length, 1)
            names.push(ringed(rings[0]).objectName)
        }
        compare(names.sort(), ["cancelRevert", "confirmRevert"])
        keyClick(Qt.Key_Escape)
        tryCompare(asked.question, "opened", false)
        compare(asked.sheet.history.called("restoreFile").length, 0)
        compare(SheetRouter.activeSheet, "activity")
    }

    // Escape closes the settings window, or only the question open in it.
    function test_escape_closes_settings() {
        const settings = createTemporaryObject(settingsComponent, null)
        settings.open()
        tryCompare(settings, "active", true)
        const view = settings.contentItem.children[0].item
        verify(view)
        const question = findChild(view, "rotateDialog")
        question.open()
        tryCompare(question, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(question, "opened", false)
        verify(settings.visible)
        keyClick(Qt.Key_Escape)
        tryCompare(settings, "visible", false)
    }
}
