import QtQuick

// The window operations of the application, recorded.
QtObject {
    property var calls: []
    function record(name) { calls = calls.concat([name]) }
    function openMainWindow() { record("openMainWindow") }
    function frontMainWindow() { record("frontMainWindow") }
    function openSettings() { record("openSettings") }
    function quit() { record("quit") }
}
