import QtQuick
import QtQuick.Window
import OltoDrive

// The main window "Olto Drive" (the shell raises it and hides it from the
// tray), shown at start so the app is whole without a tray host, and the
// small panel a tray click may show instead.
Window {
    id: mainWindow
    objectName: "mainWindow"
    title: "Olto Drive"
    visible: true
    color: Brand.paper
    // The controls' tooltips take these: in the scheme's colours.
    palette.toolTipBase: Brand.surface
    palette.toolTipText: Brand.ink
    width: WindowSize.mainWidth
    height: windowView.implicitHeight
    minimumWidth: WindowSize.mainWidth
    maximumWidth: WindowSize.mainWidth
    minimumHeight: windowView.implicitHeight
    maximumHeight: windowView.implicitHeight

    signal settingsRequested()
    onSettingsRequested: settingsWindow.open()
    // The default workspace, which the settings' "Reset" returns to.
    property string defaultWorkspacePath

    // The window operations the drive screens hand requests over with.
    readonly property WindowHost host: WindowHost {
        window: mainWindow
        onSettingsRequested: mainWindow.settingsRequested()
    }

    // The tray panel, made when it is first asked for (trayPanel()); its
    // drive screen exists only while it shows.
    property Window panel: null
    function trayPanel() {
        if (!panel)
            panel = panelWindow.createObject(mainWindow)
        return panel
    }
    Component {
        id: panelWindow
        Window {
            id: panel
            objectName: "panel"
            title: "Olto Drive"
            flags: Qt.Tool | Qt.FramelessWindowHint
            color: Brand.paper
            palette.toolTipBase: Brand.surface
            palette.toolTipText: Brand.ink
            width: WindowSize.mainWidth
            height: panelView.item ? panelView.item.implicitHeight : 0
            onActiveChanged: if (!active) hide()

            Loader {
                id: panelView
                active: panel.visible
                sourceComponent: DriveView {
                    inWindow: false
                    host: mainWindow.host
                }
            }
        }
    }

    DriveView {
        id: windowView
        inWindow: true
        host: mainWindow.host
    }
    // The sheets' files load when a sheet first shows, not with the window;
    // the activity feed's, opened most, once the start has settled.
    SheetPresenter {
        model: DriveModel
        account: AccountModel
        conflicts: ConflictReviewModel
        window: mainWindow
    }
    // The settings window's files load when it first opens.
    Loader {
        id: settingsWindow
        active: false
        source: "settings/SettingsWindow.qml"
        onLoaded: item.defaultWorkspacePath = Qt.binding(() => mainWindow.defaultWorkspacePath)
        function open() {
            active = true
            item.open()
        }
    }

    // The application's commands, named at the end of the help texts: the
    // shortcuts of the app's actions, run as the window's menu runs them.
    Instantiator {
        model: AppActions.shortcuts
        delegate: Shortcut {
            required property var row
            sequence: row.shortcut
            enabled: row.enabled
            context: row.everywhere ? Qt.ApplicationShortcut : Qt.WindowShortcut
            onActivated: windowView.menuAction(row.key)
        }
    }
}
