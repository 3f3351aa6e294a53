import QtQuick

// Carries ConflictReviewModel's names for the conflict screens under test
// and records the actions they call; head texts answer when `answerReads`
// is called.
QtObject {
    id: stand
    property var inspectedConflictDetail: null
    property var discarding: null
    property bool instructionApprovalNeeded: false
    property var headTexts: ({})
    property var reads: []
    property var mergedFiles: ({})

    signal headFileContentRead(int request, var content)

    property var calls: []
    function record(name, argument) {
        calls = calls.concat([{ name: name, argument: argument }])
    }
    function called(name) {
        return calls.filter(function (call) { return call.name === name })
    }

    function inspectConflict(conflict) { record("inspectConflict", conflict) }
    function discard(conflict) { record("discard", conflict) }
    function readHeadFileContent(path) {
        reads = reads.concat([path])
        record("readHeadFileContent", path)
        return reads.length
    }
    // Answers every read so far from headTexts (absent: unreadable).
    function answerReads() {
        for (let i = 0; i < reads.length; ++i) {
            const text = headTexts[reads[i]]
            headFileContentRead(i + 1, text === undefined ? null : text)
        }
    }
    function resolveConflictOperations(conflictId, decisions, allowInstruct) {
        record("resolveConflictOperations", { conflictId: conflictId, decisions: decisions, allowInstruct: allowInstruct })
    }
    function openConflictMergedInEditor(position, merged, filename) {
        record("openConflictMergedInEditor", { position: position, merged: merged, filename: filename })
        const files = Object.assign({}, mergedFiles)
        files[position] = merged
        mergedFiles = files
        return "/tmp/olto-drive-merged-x/" + position + "/file.txt"
    }
    function readMergedFile(position) {
        const text = mergedFiles[position]
        return text === undefined ? null : text
    }
}
