import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest

// The activity feed with stand-in models: its states, the cards' buttons and
// tints, the expansion, and the confirmations before each revert.
TestCase {
    id: testCase
    name: "ActivityFeed"
    width: 560
    height: 500
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInDrive {} }
    Component { id: historyComponent; StandInHistory {} }
    Component { id: sheetComponent; ActivityFeedSheet { anchors.fill: parent } }
    Component {
        id: hiddenWindowComponent
        Window {
            id: hiddenWindow
            required property var history
            property alias sheet: hiddenSheet
            width: 560
            height: 500
            ActivityFeedSheet { id: hiddenSheet; anchors.fill: parent; model: DriveModel; history: hiddenWindow.history }
        }
    }

    function cleanup() { SessionKnobs.reset() }

    function change(operation, path, hasBefore, index) {
        const parts = path === undefined ? [] : path.split("/")
        const made = { index: index || 0, operation: operation, operationBadge: operation === "write" ? "write" : operation,
                       hasBefore: hasBefore, fileName: path === undefined ? "file" : parts[parts.length - 1] }
        if (path !== undefined)
            made.displayPath = path
        return made
    }
    function revision(sequence, actorName, changes, extra) {
        const made = { sequence: sequence, id: sequence, actorName: actorName, actorBadge: actorName,
                       ownerActor: actorName === "local-owner" || actorName === "local", when: "2 minutes ago",
                       summary: changes.length ? changes[0].displayPath : "No file changes",
                       changeCount: changes.length, firstChanges: changes.slice(0, 3), allChanges: changes,
                       revertible: /^\+?[0-9]+$/.test(sequence) && Number(sequence) > 0 }
        made.undoable = made.revertible && changes.length > 0
        for (const key in (extra || {}))
            made[key] = extra[key]
        return made
    }

    function makeSheet(revisions, modelProperties) {
        const model = createTemporaryObject(modelComponent, testCase, { state: modelProperties || {} })
        const all = {}
        for (const revision of (revisions || []))
            all[revision.sequence] = revision.allChanges
        const history = createTemporaryObject(historyComponent, testCase, { historyRows: revisions, allChanges: all })
        const sheet = createTemporaryObject(sheetComponent, testCase, { model: model, history: history })
        verify(sheet)
        waitForRendering(sheet)
        return sheet
    }

    function cards(sheet) {
        const found = []
        function walk(item) {
            if (item.objectName === "revisionCard")
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(sheet)
        return found.sort(function (a, b) { return a.y - b.y })
    }

    function rowsOf(card) {
        const found = []
        function walk(item) {
            if (item.objectName === "changeRow" && item.visible)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(card)
        return found
    }

    // A sheet made in a hidden window (made ahead) reads the history when it
    // shows, each time, not as it is made; its spinner turns only then.
    function test_reloads_when_shown_not_when_made_hidden() {
        const history = createTemporaryObject(historyComponent, testCase, { historyRows: null })
        const window = createTemporaryObject(hiddenWindowComponent, testCase, { history: history })
        const spinner = findChild(window.sheet, "activityLoadingSpinner")
        verify(findChild(window.sheet, "activityLoading").visible)
        verify(!spinner.spinning)
        compare(history.called("loadHistory").length, 0)
        window.show()
        compare(history.called("loadHistory").length, 1)
        compare(history.called("loadHistory")[0].argument, true)
        verify(spinner.spinning)
        window.hide()
        verify(!spinner.spinning)
        window.show()
        compare(history.called("loadHistory").length, 2)
    }

    function test_loading_then_empty() {
        const sheet = makeSheet(null)
        compare(sheet.history.called("loadHistory")[0].argument, true)
        verify(findChild(sheet, "activityLoading").visible)
        verify(!findChild(sheet, "activityEmpty").visible)
        sheet.history.historyRows = []
        verify(!findChild(sheet, "activityLoading").visible)
        verify(findChild(sheet, "activityEmpty").visible)
        compare(findChild(sheet, "activityEmpty").text,
                "No revisions yet. Edit files in ~/OltoDrive or save memory from a connected agent.")
        compare(findChild(sheet, "activitySubtitle").text,
                "Attributed revisions in Default. Undo commits a safe forward revert revision.")
    }

    function test_cards_buttons_and_tints() {
        const sheet = makeSheet([
            revision("3", "claude-code", [change("write", "src/a.txt", true)]),
            revision("2", "evil-local", [change("delete", "b.txt", true), change("DELETE", "c.txt", true, 1)]),
            revision("1", "vm:runner", []),
            revision("0", "local-owner", [change("create_dir", "docs", false)])
        ])
        const shown = cards(sheet)
        compare(shown.length, 4)
        compare(findChild(shown[0], "revisionNumber").text, "rev 3")
        compare(findChild(shown[0], "actorPill").tint, Brand.accent)
        // Only the owner's exact names are muted: "evil-local" is an agent.
        compare(findChild(shown[1], "actorPill").tint, Brand.accent)
        compare(findChild(shown[2], "actorPill").tint, Brand.warn)
        compare(findChild(shown[3], "actorPill").tint, Brand.muted)
        const deletes = rowsOf(shown[1])
        compare(findChild(deletes[0], "operationBadge").color, Brand.warn)
        compare(findChild(deletes[1], "operationBadge").color, Brand.accent)
        // No changes: the summary, no undo, recovery still offered.
        verify(findChild(shown[2], "revisionSummary").visible)
        verify(!findChild(shown[2], "undoRevision").visible)
        verify(findChild(shown[2], "recoverRevision").visible)
        // The initial revision: nothing to revert.
        verify(!findChild(shown[3], "undoRevision").visible)
        verify(!findChild(rowsOf(shown[3])[0], "revertChange").visible)
        compare(findChild(rowsOf(shown[0])[0], "revertChange").text, "Restore…")
        mouseClick(findChild(shown[2], "recoverRevision"))
        compare(sheet.history.called("recover")[0].argument, "1")
    }

    function test_expansion() {
        const changes = [change("write", "a", true, 0), change("write", "b", true, 1), change("write", "c", true, 2),
                         change("write", "d", true, 3)]
        const sheet = makeSheet([revision("5", "codex", changes), revision("4", "codex", changes.slice(0, 3))])
        const shown = cards(sheet)
        compare(rowsOf(shown[1]).length, 3)
        verify(!findChild(shown[1], "expandChanges").visible)
        const expand = findChild(shown[0], "expandChanges")
        compare(rowsOf(shown[0]).length, 3)
        compare(expand.text, "Show all 4 changed files")
        mouseClick(expand)
        tryCompare(expand, "text", "Show fewer files")
        compare(rowsOf(shown[0]).length, 4)
        mouseClick(expand)
        tryCompare(expand, "text", "Show all 4 changed files")
        compare(rowsOf(cards(sheet)[0]).length, 3)
    }

    function test_undo_confirmation() {
        const one = revision("7", "codex", [change("write", "a.txt", true)])
        const two = revision("6", "codex", [change("write", "a.txt", true), change("write", "b.txt", true, 1)])
        const sheet = makeSheet([one, two])
        const confirm = findChild(sheet, "revertConfirmation")
        mouseClick(findChild(cards(sheet)[0], "undoRevision"))
        tryCompare(confirm, "opened", true)
        compare(findChild(confirm.contentItem, "confirmTitle").text, "Undo revision 7?")
        compare(findChild(confirm.contentItem, "confirmMessage").text,
                "Creates a new forward revert revision that undoes 1 file change from rev 7. Previous history stays intact.")
        // Dismissed: nothing runs; then another choice shows its own texts.
        mouseClick(findChild(confirm.contentItem, "cancelRevert"))
        tryCompare(confirm, "opened", false)
        compare(sheet.pendingRevert, null)
        mouseClick(findChild(cards(sheet)[1], "undoRevision"))
        tryCompare(confirm, "opened", true)
        compare(findChild(confirm.contentItem, "confirmMessage").text,
                "Creates a new forward revert revision that undoes 2 file changes from rev 6. Previous history stays intact.")
        const button = findChild(confirm.contentItem, "confirmRevert")
        compare(button.text, "Commit Forward Undo")
        mouseClick(button)
        tryCompare(confirm, "opened", false)
        compare(sheet.history.called("undoRevision").length, 1)
        compare(sheet.history.called("undoRevision")[0].argument.sequence, "6")
        compare(sheet.history.called("restoreFile").length, 0)
        compare(sheet.pendingRevert, null)
    }

    function test_file_confirmations() {
        const edited = change("write", "docs/notes.md", true)
        const added = change("write", "docs/new.txt", false, 1)
        const nameless = change("write", undefined, true, 2)
        const sheet = makeSheet([revision("9", "codex", [edited, added, nameless])])
        const confirm = findChild(sheet, "revertConfirmation")
        const rows = rowsOf(cards(sheet)[0])
        compare(findChild(rows[1], "revertChange").text, "Undo Add…")
        compare(findChild(rows[2], "changePath").text, "unknown path")
        const expected = [
            ["Restore notes.md?", "Restores docs/notes.md to its exact state before rev 9 as a new forward revision.", "Restore File"],
            ["Remove new.txt?", "Removes docs/new.txt (added in rev 9) via a new forward delete revision.", "Remove File"],
            ["Restore file?", "Restores this file to its exact state before rev 9 as a new forward revision.", "Restore File"]
        ]
        for (let i = 0; i < 3; ++i) {
            mouseClick(findChild(rows[i], "revertChange"))
            tryCompare(confirm, "opened", true)
            compare(findChild(confirm.contentItem, "confirmTitle").text, expected[i][0])
            compare(findChild(confirm.contentItem, "confirmMessage").text, expected[i][1])
            compare(findChild(confirm.contentItem, "confirmRevert").text, expected[i][2])
            mouseClick(findChild(confirm.contentItem, "confirmRevert"))
            tryCompare(confirm, "opened", false)
        }
        const restores = sheet.history.called("restoreFile")
        compare(restores.length, 3)
        compare(restores[1].argument.change.displayPath, "docs/new.txt")
        compare(restores[1].argument.revision.sequence, "9")
    }

    function test_busy_disables_work_but_not_done_or_expansion() {
        const changes = [change("write", "a", true, 0), change("write", "b", true, 1), change("write", "c", true, 2),
                         change("write", "d", true, 3)]
        SessionKnobs.setBusy("Undoing rev 5…")
        const sheet = makeSheet([revision("5", "codex", changes)])
        const card = cards(sheet)[0]
        verify(!findChild(sheet, "refreshActivity").enabled)
        verify(!findChild(card, "undoRevision").enabled)
        verify(!findChild(card, "recoverRevision").enabled)
        verify(!findChild(rowsOf(card)[0], "revertChange").enabled)
        verify(findChild(card, "expandChanges").enabled)
        compare(findChild(sheet, "activityFooter").text, "Undoing rev 5…")
        SheetRouter.activeSheet = "activity"
        mouseClick(findChild(sheet, "activityDone"))
        compare(SheetRouter.activeSheet, "")
    }
}
