import QtQuick
import OltoDrive

// Carries RecallModel's names for the recall sheet under test: the hits are
// the app's own list, filled by the test; the searches asked for are kept.
QtObject {
    property string query: ""
    readonly property RecallHitList hits: RecallHitList {}
    property bool loading: false
    property string error: ""
    property var searches: []

    property var calls: []
    function record(name, argument) { calls = calls.concat([{ name: name, argument: argument }]) }

    function runRecall(text) {
        searches = searches.concat([text])
        query = text.trim()
    }
    function fileLocation(path) { return "" }
    function openMatch(path) { record("openMatch", path) }
    function revealMatch(path) { record("revealMatch", path) }
    function copyPath(path) { record("copyPath", path) }
    function copySnippet(snippet) { record("copySnippet", snippet) }
}
