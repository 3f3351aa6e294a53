import QtQuick
import QtQuick.Window
import OltoDrive
import OltoDrive.Model
import "../qml"

// The real model against the real olto-drive: waits for the first-run card,
// clicks "Create Encrypted Drive" and waits for the drive it made, saving the
// window at both steps. Exits 0 when all of it happened, 1 otherwise.
Window {
    id: shooter
    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"
    property string step: "first-run"

    width: 416
    height: view.implicitHeight
    visible: true
    color: Brand.paper

    DriveView {
        id: view
        inWindow: true
        host: StandInHost {}
    }

    // What the model said along the way, for the log of a failed run.
    readonly property Connections notices: Connections {
        target: DriveModel
        function onNoticeChanged() {
            if (DriveModel.notice)
                console.info("notice: " + DriveModel.notice)
        }
        function onBusyChanged() {
            console.info("busy: " + DriveModel.busy)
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

    // Polls the screen until the step's state shows, then lets it settle.
    readonly property Timer poll: Timer {
        interval: 200
        repeat: true
        running: true
        onTriggered: {
            if (!!DriveModel.busy)
                return
            if (shooter.step === "first-run" && view.contentState === "firstRun") {
                stop()
                shooter.save("first-run", function () {

                    shooter.step = "ready"
                    const button = shooter.find(shooter.find(view, "firstRunState"), "stateButton")
                    if (button.text !== "Create Encrypted Drive")
                        shooter.fail("no Create Encrypted Drive button")
                    button.clicked()
                    if (DriveModel.busy !== "Creating your drive…")
                        shooter.fail("setup did not start: " + DriveModel.busy)
                    start()
                })
            } else if (shooter.step === "ready" && view.contentState === "ready") {
                stop()
                settle.start()
            }
        }
    }
    readonly property Timer settle: Timer {
        interval: 600
        onTriggered: shooter.save("ready", function () { Qt.exit(0) })
    }
    readonly property Timer deadline: Timer {
        interval: 240000
        running: true
        onTriggered: shooter.fail("the drive screen stayed at " + shooter.step + " (" + view.contentState
                                  + "): " + DriveModel.notice)
    }
}
