import QtQuick
import QtQuick.Window
import OltoDrive
import OltoDriveScreens
import "../qml"

// The real model against the real olto-drive: waits for the first-run card,
// clicks "Create Encrypted Drive" and waits for the drive it made, saving the
// window, its header menu and the tray menu at both steps; then opens the settings window, generates a recovery
// key and runs the speed test there, and saves the window whole with the
// program's storage and speed figures.
// Exits 0 when all of it happened, 1 otherwise.
Window {
    id: shooter
    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"
    property string step: "first-run"

    width: WindowSize.mainWidth
    height: view.implicitHeight
    visible: true
    color: Brand.paper

    DriveView {
        id: view
        inWindow: true
        host: WindowHost { window: shooter }
    }

    // What the model said along the way, for the log of a failed run.
    readonly property Connections notices: Connections {
        target: DriveModel
        function onNoticeChanged() {
            if (CommandSession.notice)
                console.info("notice: " + CommandSession.notice)
        }
        function onBusyChanged() {
            console.info("busy: " + CommandSession.busy)
        }
        function onOverviewChanged() {
            console.info("overview: " + view.contentState)
        }
    }

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function fail(why) {
        console.error(why)
        Qt.exit(1)
    }

    function save(name, then) {
        shooter.contentItem.grabToImage(function (result) {
            const file = outputDirectory + "/real-" + name + "-window-" + scheme + ".png"
            if (!result.saveToFile(file))
                fail("could not write " + file)
            else
                then()
        })
    }

    // Opens the header menu and saves it, then the tray menu.
    function saveMenus(name, then) {
        shooter.find(view, "headerMenuButton").clicked()
        menuSettle.then = function () {
            const prefix = outputDirectory + "/real-" + name
            if (!MenuShots.saveOpenMenu(prefix + "-menu-" + scheme + ".png"))
                fail("could not save the header menu")
            else if (!MenuShots.saveTrayMenu(prefix + "-tray-" + scheme + ".png"))
                fail("could not save the tray menu")
            else
                then()
        }
        menuSettle.start()
    }
    readonly property Timer menuSettle: Timer {
        property var then
        interval: 400
        onTriggered: then()
    }

    // Polls the screen until the step's state shows, then lets it settle.
    readonly property Timer poll: Timer {
        interval: 200
        repeat: true
        running: true
        onTriggered: {
            if (!!CommandSession.busy)
                return
            if (shooter.step === "first-run" && view.contentState === "firstRun") {
                stop()
                shooter.save("first-run", () => shooter.saveMenus("first-run", function () {
                    shooter.step = "ready"
                    const button = shooter.find(shooter.find(view, "firstRunState"), "stateButton")
                    if (button.text !== "Create Encrypted Drive")
                        shooter.fail("no Create Encrypted Drive button")
                    button.clicked()
                    if (CommandSession.busy !== "Creating your drive…")
                        shooter.fail("setup did not start: " + CommandSession.busy)
                    start()
                }))
            } else if (shooter.step === "ready" && view.contentState === "ready") {
                stop()
                settle.start()
            }
        }
    }
    readonly property Timer settle: Timer {
        interval: 600
        onTriggered: shooter.save("ready", () => shooter.saveMenus("ready", () => shooter.openSettings()))
    }

    readonly property Component settingsComponent: Component {
        Window {
            property alias view: settingsView
            width: 560
            height: 640
            color: Brand.paper
            // This run uses the default workspace.
            SettingsView { id: settingsView; anchors.fill: parent; defaultWorkspacePath: DriveModel.workspacePath }
        }
    }
    property var settingsFrame: null
    function openSettings() {
        step = "settings"
        settingsFrame = settingsComponent.createObject(null, {})
        settingsFrame.show()
        settingsFrame.view.contentShown()
        settingsPoll.start()
    }
    // Generates a key once the card allows it, then waits for it to show.
    readonly property Timer settingsPoll: Timer {
        interval: 200
        repeat: true
        onTriggered: {
            const view = shooter.settingsFrame.view
            const button = shooter.find(view, "recoveryButton")
            if (!!CommandSession.busy)
                return
            if (!RecoveryModel.revealedRecovery) {
                if (button.enabled && button.text === "Generate Key" && RecoveryModel.recoveryStatus)
                    button.clicked()
                return
            }
            if (shooter.find(view, "recoveryKeyBox").text !== RecoveryModel.recoveryKeyMask)
                shooter.fail("the new key is not masked")
            if (!DriveModel.settingsPresentation.hasSpeed) {
                const speedTest = shooter.find(view, "runSpeedTest")
                if (speedTest.enabled)
                    speedTest.clicked()
                return
            }
            stop()
            const scroll = shooter.find(view, "settingsScroll")
            shooter.settingsFrame.height = 640 + Math.max(0, scroll.contentHeight - scroll.height)
            settingsSettle.start()
        }
    }
    readonly property Timer settingsSettle: Timer {
        interval: 600
        onTriggered: shooter.settingsFrame.contentItem.grabToImage(function (result) {
            const file = outputDirectory + "/real-settings-" + shooter.scheme + ".png"
            if (!result.saveToFile(file))
                shooter.fail("could not write " + file)
            else
                Qt.exit(0)
        })
    }
    readonly property Timer deadline: Timer {
        interval: 240000
        running: true
        onTriggered: shooter.fail("the drive screen stayed at " + shooter.step + " (" + view.contentState
                                  + "): " + CommandSession.notice)
    }
}
