import QtQuick
import QtQuick.Window
import OltoDrive
import OltoDrive.Model

// The main window "Olto Drive" (the shell raises it and hides it from the
// tray), shown at start so the app is whole without a tray host, and the
// small panel a tray click may show instead.
Window {
    id: mainWindow
    objectName: "mainWindow"
    title: "Olto Drive"
    visible: true
    color: Brand.paper
    width: 416
    height: windowView.implicitHeight
    minimumWidth: 416
    maximumWidth: 416
    minimumHeight: windowView.implicitHeight
    maximumHeight: windowView.implicitHeight

    signal settingsRequested()
    onSettingsRequested: settingsWindow.open()
    // The default workspace, which the settings' "Reset" returns to.
    property string defaultWorkspacePath

    // The window operations the drive screens hand requests over with.
    readonly property QtObject host: QtObject {
        function openMainWindow() {
            mainWindow.show()
            mainWindow.raise()
            mainWindow.requestActivate()
        }
        function frontMainWindow() {
            mainWindow.raise()
            mainWindow.requestActivate()
        }
        function openSettings() {
            mainWindow.settingsRequested()
        }
        function quit() {
            Qt.quit()
        }
    }

    readonly property Window panel: Window {
        objectName: "panel"
        title: "Olto Drive"
        flags: Qt.Tool | Qt.FramelessWindowHint
        color: Brand.paper
        width: 416
        height: panelView.implicitHeight
        onActiveChanged: if (!active) hide()

        DriveView {
            id: panelView
            inWindow: false
            historyModel: HistoryModel
            host: mainWindow.host
            release: ReleaseCheck
            account: AccountModel
        }
    }

    DriveView {
        id: windowView
        inWindow: true
        historyModel: HistoryModel
        host: mainWindow.host
        release: ReleaseCheck
        account: AccountModel
    }
    SheetRouter {
        model: DriveModel
        account: AccountModel
        conflicts: ConflictReviewModel
        window: mainWindow
        screens: ({ agents: agentsScreen, recall: recallScreen, signIn: signInScreen, boxes: boxesScreen,
                   activity: activityScreen, conflict: conflictSheet })
    }
    Component {
        id: conflictSheet
        ConflictDiffSheet {}
    }
    Component { id: activityScreen; ActivityFeedSheet { model: DriveModel; history: HistoryModel } }
    Component { id: agentsScreen; AgentsSheet { model: DriveModel; agents: AgentsModel } }
    Component { id: recallScreen; RecallSheet { model: DriveModel; recall: RecallModel } }
    Component { id: boxesScreen; BoxesSheet { model: DriveModel } }
    Component { id: signInScreen; SignInSheet { model: DriveModel; account: AccountModel } }
    SettingsWindow {
        id: settingsWindow
        defaultWorkspacePath: mainWindow.defaultWorkspacePath
    }

    // The application's commands, named at the end of the help texts.
    Shortcut {
        sequence: "Ctrl+R"
        enabled: windowView.menuItems()[0].enabled
        onActivated: windowView.menuAction("sync")
    }
    Shortcut { sequence: "Ctrl+Shift+R"; onActivated: windowView.menuAction("refresh") }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: settingsWindow.open()
    }
    Shortcut { sequence: "Ctrl+K"; onActivated: windowView.menuAction("recall") }
    Shortcut { sequence: "Ctrl+B"; onActivated: windowView.menuAction("boxes") }
    Shortcut { sequence: "Ctrl+Shift+A"; onActivated: windowView.menuAction("agents") }
}
