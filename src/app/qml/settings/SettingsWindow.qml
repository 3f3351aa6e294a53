import QtQuick
import QtQuick.Window
import OltoDrive

// "Olto Drive Settings": a window of its own, fixed at 560 by 640, opened
// from the tray, the drive screen or Ctrl+,. Each showing reloads what the
// cards read from the system (recovery status, launch at login).
Window {
    id: settingsWindow
    objectName: "settingsWindow"
    title: "Olto Drive Settings"
    color: Brand.paper
    palette.toolTipBase: Brand.surface
    palette.toolTipText: Brand.ink
    width: WindowSize.settings.width
    height: WindowSize.settings.height
    minimumWidth: WindowSize.settings.width
    maximumWidth: WindowSize.settings.width
    minimumHeight: WindowSize.settings.height
    maximumHeight: WindowSize.settings.height
    property string defaultWorkspacePath

    function open() {
        show()
        raise()
        requestActivate()
    }

    // As the sheets do; a question open above takes its own Escape.
    Shortcut { sequence: "Escape"; onActivated: settingsWindow.close() }

    // The cards load with the first showing, not with the app.
    onVisibleChanged: {
        if (!visible)
            return
        content.active = true
        content.item.contentShown()
    }

    Loader {
        id: content
        anchors.fill: parent
        active: false
        source: "SettingsView.qml"
        onLoaded: item.defaultWorkspacePath = Qt.binding(() => settingsWindow.defaultWorkspacePath)
    }
}
