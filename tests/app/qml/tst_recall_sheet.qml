import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest

TestCase {
    id: testCase
    name: "RecallSheet"
    width: 560
    height: 500
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInDrive {} }
    Component { id: recallComponent; StandInRecall {} }
    Component { id: sheetComponent; RecallSheet { anchors.fill: parent } }

    // The sheet goes before its models, as in the app, not after them as
    // the temporary objects go.
    property Item shownSheet: null
    function cleanup() {
        if (shownSheet)
            shownSheet.destroy()
    }

    function makeSheet() {
        const model = createTemporaryObject(modelComponent, testCase)
        const recall = createTemporaryObject(recallComponent, testCase)
        shownSheet = createTemporaryObject(sheetComponent, testCase, { model: model, recall: recall, debounceInterval: 200 })
        return shownSheet
    }

    function type(sheet, text) {
        const field = findChild(sheet, "queryField")
        field.insert(field.length, text)
    }

    function test_two_bursts_run_one_search_for_the_whole_word() {
        const sheet = makeSheet()
        type(sheet, "jour")
        wait(80)
        type(sheet, "nal")
        compare(sheet.recall.searches.length, 0)
        tryCompare(sheet.recall, "query", "journal", 1000)
        wait(300)
        compare(sheet.recall.searches, ["journal"])
    }

    function test_return_searches_at_once_and_the_pending_search_never_fires() {
        const sheet = makeSheet()
        type(sheet, "  todo ")
        findChild(sheet, "queryField").accepted()
        compare(sheet.recall.searches, ["  todo "])
        wait(350)
        compare(sheet.recall.searches.length, 1)
    }

    function test_an_emptied_field_returns_at_once() {
        const sheet = makeSheet()
        type(sheet, "wal")
        findChild(sheet, "queryField").text = "  "
        compare(sheet.recall.searches, [""])
        verify(!findChild(sheet, "search").enabled)
        wait(300)
        compare(sheet.recall.searches, [""])
        verify(findChild(sheet, "explainer").visible)
    }

    function test_an_error_shows_instead_of_no_matches() {
        const sheet = makeSheet()
        sheet.recall.runRecall("wal")
        sheet.recall.givenError = "Couldn’t read the recall answer: unexpected end of input"
        verify(findChild(sheet, "recallError").visible)
        verify(!findChild(sheet, "noMatches").visible)
        compare(findChild(sheet, "hitCount").text, "0 hits")
        sheet.recall.givenError = ""
        verify(findChild(sheet, "noMatches").visible)
    }

    // A Markdown file's snippet reads as the file holds it: marks, tags and
    // addresses are shown, never rendered or fetched.
    function test_snippets_show_verbatim() {
        const sheet = makeSheet()
        const words = "# Title\n**bold** ![logo](http://example.com/a.png) <b>tag</b>"
        sheet.recall.runRecall("title")
        sheet.recall.hits.setRows([{ id: "1", path: "memory/notes.md", snippet: "\n  " + words + "\n\n",
                                     project: "", memoryType: "", matchModeLabel: "Hybrid", scoreText: "0.031" }])
        tryVerify(function () { return findChild(sheet, "snippet") !== null })
        const snippet = findChild(sheet, "snippet")
        compare(snippet.textFormat, TextEdit.PlainText)
        compare(snippet.text, words)
        compare(snippet.getText(0, snippet.length), words)
    }
}
