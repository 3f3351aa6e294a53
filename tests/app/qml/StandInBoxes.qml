import QtQuick

// Carries the boxes model's names for the boxes hub under test and records
// the actions it calls.
QtObject {
    property bool boxesLoading: false
    property string boxesUnavailableMessage
    property var openable: []

    property var calls: []
    function record(name, argument) { calls = calls.concat([{ name: name, argument: argument }]) }
    function called(name) { return calls.filter(function (call) { return call.name === name }) }

    function loadBoxes() { record("loadBoxes") }
    function switchBox(id) { record("switchBox", id) }
    function toggleMount(id) { record("toggleMount", id) }
    function forkBox(id, name, description) { record("forkBox", [id, name, description]) }
    function renameBox(id, name) { record("renameBox", [id, name]) }
    function deleteBox(id) { record("deleteBox", id) }
    function execCommand(id) { return "olto-drive boxes exec --allow-system-posix -- '" + id + "' '/bin/bash'" }
    function canOpenFolder(path) { return openable.indexOf(path) !== -1 }
    function openFolder(path) { record("openFolder", path) }
}
