import QtQuick

// Carries LaunchAtLogin's names for the screens under test; its switch never
// changes, as a desktop's that refuses every change.
QtObject {
    property bool enabled: false

    property var calls: []
    function record(name) { calls = calls.concat([{ name: name }]) }
    function called(name) { return calls.filter(function (call) { return call.name === name }) }

    function toggle() { record("toggle") }
    function reread() { record("reread") }
}
