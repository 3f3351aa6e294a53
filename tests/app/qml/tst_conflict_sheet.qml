import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest

TestCase {
    id: testCase
    name: "ConflictDiffSheet"
    width: 700
    height: 560
    when: windowShown
    visible: true

    Component { id: conflictsComponent; StandInConflicts {} }
    Component { id: sheetComponent; ConflictDiffSheet { width: 700; height: 560 } }

    function cleanup() { SessionKnobs.reset() }

    // Details as `conflicts --inspect` prints them.
    function textOp(path, text) {
        return { op: "write", path: path, bytes: Qt.btoa(text) }
    }
    function op(name, fields) {
        return Object.assign({ op: name }, fields)
    }
    function detail(id, ops, extra) {
        return Object.assign({ conflict_id: id, reason: "touched binding a.txt changed since base revision",
                               created_at: "2025-03-04T10:20:30Z", base_revision: "1", comparison_head: "2",
                               candidate: { operations: ops } }, extra || {})
    }
    function conflictRecord(id, guardrail) {
        return { conflict_id: id, reason: guardrail ? "protected instruction paths require the instruct grant"
                                                    : "touched binding a.txt changed since base revision",
                 actorDisplayName: "codex", isInstructionGuardrail: !!guardrail }
    }

    function makeSheet(id, guardrail) {
        SheetRouter.activeSheet = "conflict-" + id
        const conflicts = createTemporaryObject(conflictsComponent, testCase)
        const sheet = createTemporaryObject(sheetComponent, testCase,
                                            { conflicts: conflicts, conflict: conflictRecord(id, guardrail) })
        return sheet
    }
    // The detail arrives and the sheet is drawn with it.
    function present(sheet, detail) {
        sheet.conflicts.inspectedConflictDetail = detail
        waitForRendering(sheet)
    }
    function child(sheet, name) {
        const found = findChild(sheet, name)
        verify(found, name)
        return found
    }
    function chipDecision(sheet, index) {
        return child(child(sheet, "chip" + index), "chipDecision").text
    }
    // The decisions the commit hands over, by position.
    function committed(sheet) {
        mouseClick(child(sheet, "commit"))
        const calls = sheet.conflicts.called("resolveConflictOperations")
        return calls[calls.length - 1].argument.decisions
    }

    function test_loading_then_seeding_per_conflict() {
        const sheet = makeSheet("a")
        verify(child(sheet, "loadingRow").visible)
        verify(!child(sheet, "commit").visible)
        // A detail of another conflict than the sheet's is not shown.
        present(sheet, detail("b", [textOp("b.txt", "b\n")]))
        verify(child(sheet, "loadingRow").visible)
        compare(sheet.session.seededConflictId, "")

        const ops = [textOp("notes/plan.md", "agent\n"), op("write_upload", { path: "big.bin" }),
                     op("delete", { path: "old.txt" })]
        present(sheet, detail("a", ops))
        verify(!child(sheet, "loadingRow").visible)
        compare(sheet.session.seededConflictId, "a")
        compare(chipDecision(sheet, 0), "· Agent")
        compare(chipDecision(sheet, 1), "· Local")
        compare(chipDecision(sheet, 2), "· Agent")
        compare(sheet.conflicts.reads, ["notes/plan.md"])
        compare(child(sheet, "revisionLine").text, "Base rev 1 → Head rev 2")

        mouseClick(child(sheet, "keepLocal"))
        mouseClick(child(sheet, "chip2"))
        // The detail goes and comes back for the same conflict: nothing is lost.
        sheet.conflicts.inspectedConflictDetail = null
        verify(child(sheet, "loadingRow").visible)
        present(sheet, detail("a", ops))
        compare(chipDecision(sheet, 0), "· Local")
        compare(sheet.session.selectedIndex, 2)
        compare(sheet.conflicts.reads, ["notes/plan.md", "old.txt"])
    }

    function test_chips_and_decisions() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [textOp("docs/one.md", "1\n"), op("write_upload", { path: "up.bin" }),
                                    op("move", { from: "x/from.txt", to: "y/to.txt" })]))
        verify(child(sheet, "chips").visible)
        verify(child(sheet, "operationCount").visible)
        compare(child(sheet, "operationCount").text, "3 operations")
        const chip0 = child(sheet, "chip0")
        compare(child(chip0, "chipName").text, "one.md")
        compare(child(chip0, "chipDecision").text, "· Agent")
        compare(child(child(sheet, "chip1"), "chipDecision").text, "· Local")
        compare(child(child(sheet, "chip2"), "chipName").text, "to.txt")

        mouseClick(child(sheet, "chip1"))
        compare(sheet.session.selectedIndex, 1)
        verify(!child(sheet, "keepAgent").visible)
        verify(child(sheet, "operationCard").visible)
        compare(child(sheet, "cardTitle").text, "Server-sealed upload (unknown)")
        // Nothing is read for an upload or a move.
        compare(sheet.conflicts.reads, ["docs/one.md"])

        mouseClick(child(sheet, "allLocal"))
        compare(child(chip0, "chipDecision").text, "· Local")
        mouseClick(child(sheet, "allAgent"))
        compare(child(chip0, "chipDecision").text, "· Agent")
        compare(child(child(sheet, "chip1"), "chipDecision").text, "· Local")

        mouseClick(child(sheet, "chip0"))
        mouseClick(child(sheet, "editMerged"))
        verify(child(sheet, "mergedEditor").visible)
        const area = child(sheet, "mergedText")
        // Typed: one character is enough to make it an edit.
        area.insert(area.length, "m")
        compare(child(chip0, "chipDecision").text, "· Edited")
        compare(committed(sheet)[0], { decision: "edited", text: "1\nm" })
        mouseClick(child(sheet, "keepLocal"))
        verify(!sheet.session.showMergedEditor)
        mouseClick(child(sheet, "editMerged"))
        compare(child(sheet, "mergedText").text, "1\n")
    }

    function test_commit_titles() {
        const single = makeSheet("one")
        present(single, detail("one", [textOp("a.txt", "a\n")]))
        const commit = child(single, "commit")
        compare(commit.text, "Keep Agent")
        mouseClick(child(single, "keepLocal"))
        compare(commit.text, "Keep Local")
        mouseClick(child(single, "editMerged"))
        child(single, "mergedText").text = "x"
        compare(commit.text, "Commit Edited")
        mouseClick(commit)
        const resolved = single.conflicts.called("resolveConflictOperations")
        compare(resolved.length, 1)
        compare(resolved[0].argument.conflictId, "one")
        compare(resolved[0].argument.allowInstruct, false)
        compare(resolved[0].argument.decisions[0].text, "x")

        const empty = makeSheet("none", true)
        present(empty, detail("none", []))
        compare(child(empty, "commit").text, "Approve Agent")
        verify(!child(empty, "commit").enabled)
        verify(child(empty, "noOperations").visible)
        verify(!child(empty, "openMerged").visible)
        compare(child(empty, "sheetTitle").text, "Approve Protected Rule Change")
        verify(child(empty, "guardrailPill").visible)

        const two = makeSheet("two")
        present(two, detail("two", [textOp("a.txt", "a"), textOp("b.txt", "b")]))
        compare(child(two, "commit").text, "Commit All 2 Decisions")
        compare(child(two, "sheetTitle").text, "Review Conflict")
        verify(!child(two, "guardrailPill").visible)
        SessionKnobs.setBusy("Syncing…")
        verify(!child(two, "commit").enabled)
        verify(!child(two, "discardConflict").enabled)
    }

    // Discarding from the sheet asks first, as the overview does.
    function test_discard_asks_first() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [textOp("a.txt", "a")]))
        mouseClick(child(sheet, "discardConflict"))
        compare(sheet.conflicts.discarding.conflict_id, "a")
        compare(sheet.conflicts.called("discard").length, 0)
        const dialog = child(sheet, "sheetDiscardConfirmation")
        tryCompare(dialog, "opened", true)
        mouseClick(findChild(dialog.contentItem, "confirmDiscard"))
        compare(sheet.conflicts.called("discard").length, 1)
        compare(sheet.conflicts.called("discard")[0].argument.conflict_id, "a")
        compare(sheet.conflicts.discarding, null)
    }

    // Each operation keeps its own outside file.
    function test_external_merged_file_per_operation() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [textOp("one.md", "first\n"), textOp("two.md", "second\n")]))
        mouseClick(child(sheet, "openMerged"))
        const opened = sheet.conflicts.called("openConflictMergedInEditor")
        compare(opened[0].argument.position, 0)
        compare(opened[0].argument.filename, "one.md")
        verify(child(sheet, "reloadExternal").visible)
        mouseClick(child(sheet, "chip1"))
        mouseClick(child(sheet, "editMerged"))
        verify(!child(sheet, "reloadExternal").visible)
        // Reloading the first operation reads the first operation's file.
        sheet.conflicts.mergedFiles = { 0: "first, edited outside\n" }
        mouseClick(child(sheet, "chip0"))
        mouseClick(child(sheet, "editMerged"))
        mouseClick(child(sheet, "reloadExternal"))
        const decisions = committed(sheet)
        compare(decisions[0], { decision: "edited", text: "first, edited outside\n" })
        compare(decisions[1], { decision: "edited", text: "second\n" })
    }

    // A head text that could not be read says so instead of showing another copy.
    function test_unreadable_head_text() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [textOp("a.txt", "agent\n"), textOp("b.txt", "b\n")]))
        verify(child(sheet, "localSpinner").visible)
        sheet.conflicts.headTexts = {}
        sheet.conflicts.answerReads()
        verify(!child(sheet, "localSpinner").visible)
        verify(child(sheet, "localUnreadable").visible)
        mouseClick(child(sheet, "chip1"))
        sheet.conflicts.headTexts = { "b.txt": "head b\n" }
        sheet.conflicts.answerReads()
        verify(!child(sheet, "localUnreadable").visible)
        compare(sheet.session.localText, "head b\n")
    }

    // A write with nothing readable to take is kept local and cannot be kept from the agent.
    function test_write_without_content_is_kept_local() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [op("write", { path: "w.bin", bytes: "not Base64" }), textOp("t.txt", "t\n")]))
        compare(chipDecision(sheet, 0), "· Local")
        verify(!child(sheet, "keepAgent").enabled)
        compare(child(sheet, "cardTitle").text, "Binary file update (0 B)")
        mouseClick(child(sheet, "allAgent"))
        compare(chipDecision(sheet, 0), "· Local")
        compare(chipDecision(sheet, 1), "· Agent")
    }

    function test_instruction_changes_need_approval() {
        const sheet = makeSheet("a", true)
        present(sheet, detail("a", [textOp("AGENTS.md", "rules\n")]))
        compare(child(sheet, "keepAgent").text, "Approve Agent")
        mouseClick(child(sheet, "commit"))
        compare(sheet.conflicts.called("resolveConflictOperations")[0].argument.allowInstruct, false)
        const approval = child(sheet, "instructionApproval")
        verify(!approval.opened)
        sheet.conflicts.instructionApprovalNeeded = true
        tryCompare(approval, "opened", true)
        mouseClick(findChild(approval.contentItem, "approveInstructions"))
        const calls = sheet.conflicts.called("resolveConflictOperations")
        compare(calls.length, 2)
        compare(calls[1].argument.allowInstruct, true)
        compare(calls[1].argument.conflictId, "a")
    }

    function test_close_clears_the_detail() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [textOp("a.txt", "a")]))
        mouseClick(child(sheet, "closeSheet"))
        compare(SheetRouter.activeSheet, "")
        compare(sheet.conflicts.inspectedConflictDetail, null)
    }

    // Escape closes the review wherever the focus is, but only the question
    // while one is open.
    function test_escape_closes_the_review_or_its_question() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [textOp("a.txt", "a")]))
        mouseClick(child(sheet, "discardConflict"))
        const dialog = child(sheet, "sheetDiscardConfirmation")
        tryCompare(dialog, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "opened", false)
        compare(SheetRouter.activeSheet, "conflict-a")
        compare(sheet.conflicts.called("discard").length, 0)
        testCase.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        compare(SheetRouter.activeSheet, "")
        compare(sheet.conflicts.inspectedConflictDetail, null)
    }

    function test_diff_view() {
        const sheet = makeSheet("a")
        present(sheet, detail("a", [textOp("a.txt", "a\nx\nc\n")]))
        sheet.conflicts.headTexts = { "a.txt": "a\nb\nc\n" }
        sheet.conflicts.answerReads()
        const diff = child(sheet, "sideBySideDiff")
        compare(diffRows(diff).map(function (row) { return row.kind }), ["same", "added", "removed", "same"])
        compare(child(diff, "agentHeader").text, "AGENT CANDIDATE (CODEX)")
        verify(!child(diff, "noDifferences").visible)
        diff.local = ""
        diff.agent = ""
        verify(child(diff, "noDifferences").visible)
    }

    Component { id: diffComponent; SideBySideDiff {} }

    // The rows the diff has built, top to bottom, once those it let go are gone.
    function diffRows(diff) {
        wait(0)
        const view = findChild(diff, "diffRows")
        const rows = []
        for (let i = 0; i < view.contentItem.children.length; ++i) {
            if (view.contentItem.children[i].objectName === "diffRow")
                rows.push(view.contentItem.children[i])
        }
        return rows.sort(function (a, b) { return a.y - b.y })
    }

    // Rows are at least 656 wide in any view; a long line stays whole on one
    // line and the area scrolls sideways to its end, while the other side
    // stays where it was.
    function test_diff_rows_scroll_sideways_instead_of_wrapping() {
        const longLine = "x".repeat(150) + "END"
        const cases = [{ width: 420, agent: "short\n" }, { width: 664, agent: "short\n" + longLine + "\n" }]
        for (const c of cases) {
            const diff = createTemporaryObject(diffComponent, testCase, { width: c.width, local: "short\n", agent: c.agent })
            waitForRendering(diff)
            const view = findChild(diff, "diffRows")
            const rows = diffRows(diff)
            compare(rows.length, diff.rows.count)
            for (const row of rows)
                verify(row.width >= 656, "row of " + row.width + " in a view of " + c.width)
            verify(view.contentWidth > view.width, "scrolls sideways in a view of " + c.width)
            for (const row of rows) {
                const text = row.children[2].children[1]
                compare(text.lineCount, 1)
                verify(text.x + text.width <= row.children[2].width, "the line ends inside its cell")
            }
            // The agent's side starts in view; the header scrolls with the rows.
            const agentHeader = findChild(diff, "agentHeader")
            verify(agentHeader.mapToItem(diff, 0, 0).x < c.width - 20, "the agent's column starts in view")
            view.contentX = view.contentWidth - view.width
            compare(agentHeader.parent.x, 1 - view.contentX)
        }
    }
}
