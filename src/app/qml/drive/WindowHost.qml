import QtQuick
import QtQuick.Window

// The application's window operations, which the drive screens hand their
// requests to: the drive window brought forward, work that waits until the
// window system made it the active window, and the settings window.
QtObject {
    id: host
    required property Window window
    signal settingsRequested()

    function openMainWindow() {
        window.show()
        window.raise()
        window.requestActivate()
    }
    // Runs `action` once the window is the active one; at once when it is.
    function whenActive(action) {
        if (window.active) {
            action()
            return
        }
        const once = function () {
            if (!host.window.active)
                return
            host.window.activeChanged.disconnect(once)
            action()
        }
        window.activeChanged.connect(once)
    }
    function openSettings() {
        settingsRequested()
    }
}
