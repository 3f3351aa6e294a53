import QtQuick

// The window operations of the application, recorded.
QtObject {
    property var calls: []
    function record(name) { calls = calls.concat([name]) }
    function openMainWindow() { record("openMainWindow") }
    // The actions waiting for the window to become active, which activate() runs.
    property var waiting: []
    function whenActive(action) { record("whenActive"); waiting = waiting.concat([action]) }
    function activate() {
        const actions = waiting
        waiting = []
        for (const action of actions)
            action()
    }
    function openSettings() { record("openSettings") }
}
