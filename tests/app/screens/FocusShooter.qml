import QtQuick
import QtQuick.Window
import OltoDrive
import OltoDriveTest
import "../qml/Overviews.js" as Overviews

// Draws where the keyboard is: the drive window with the focus on each
// control in Tab order, as "focus-window-<n>-<control>-<scheme>.png", then the
// question "Restore hello.txt?" with the focus on each of its buttons, as
// "focus-question-<button>-<scheme>.png", into `outputDirectory`. The focus is
// given as Tab gives it, so each control shows what Tab shows.
QtObject {
    id: shooter

    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"

    readonly property Component modelComponent: Component { StandInDrive {} }
    readonly property Component hostComponent: Component { WindowHost {} }
    readonly property Component historyComponent: Component { StandInHistory {} }
    readonly property Component handoffsComponent: Component { StandInHandoffs {} }
    readonly property Component releaseComponent: Component { StandInRelease {} }
    readonly property Component windowComponent: Component {
        Window {
            property alias view: view
            width: WindowSize.mainWidth
            height: view.implicitHeight
            color: Brand.paper
            DriveView { id: view }
        }
    }
    readonly property Component sheetComponent: Component {
        Window {
            id: frame
            required property DriveModel model
            required property HistoryModel history
            property alias sheet: sheet
            width: 560
            height: 500
            color: Brand.paper
            ActivityFeedSheet { id: sheet; anchors.fill: parent; model: frame.model; history: frame.history }
        }
    }

    readonly property var hello: ({ index: 0, operation: "write", operationBadge: "write", hasBefore: true,
                                    displayPath: "notes/hello.txt", fileName: "hello.txt" })
    readonly property var revision: ({ sequence: "3", id: "3", actorName: "codex", actorBadge: "Codex",
                                       ownerActor: false, when: "2 minutes ago", summary: "notes/hello.txt",
                                       changeCount: 1, firstChanges: [hello], allChanges: [hello],
                                       revertible: true, undoable: true })

    // The window being drawn, and the controls to focus in it, in order.
    property var frame: null
    property var stops: []
    property int stop: 0
    property string prefix

    function mainWindow() {
        const model = modelComponent.createObject(shooter, { state: { loaded: true, overview: Overviews.ready({}) } })
        const made = windowComponent.createObject(null, {})
        const host = hostComponent.createObject(shooter, { window: made })
        const release = releaseComponent.createObject(host, { offered: null })
        made.view.host = host
        made.view.release = release
        made.view.actions = StandIns.actions(model, release)
        made.view.inWindow = true
        made.view.model = model
        made.view.historyModel = historyComponent.createObject(host, { historyRows: [] })
        made.view.handoffsModel = handoffsComponent.createObject(host, { handoffRows: [] })
        return made
    }

    // The controls Tab reaches in `root`, once each, from its start.
    function tabStops(root) {
        const found = []
        let item = root.nextItemInFocusChain(true)
        while (item && found.indexOf(item) < 0 && found.length < 40) {
            found.push(item)
            item = item.nextItemInFocusChain(true)
        }
        return found
    }

    function name(control) {
        return (control.objectName || control.text || "control").replace(/[^A-Za-z0-9]+/g, "-")
    }

    function shootWindow() {
        frame = mainWindow()
        frame.show()
        frame.requestActivate()
        prefix = "focus-window-"
        stops = tabStops(frame.view)
        stop = 0
        settle.restart()
    }

    function shootQuestion() {
        frame.destroy()
        SessionKnobs.reset()
        const history = historyComponent.createObject(shooter, { historyRows: [revision], allChanges: { "3": [hello] } })
        frame = sheetComponent.createObject(null, { model: modelComponent.createObject(shooter), history: history })
        frame.show()
        frame.requestActivate()
        frame.sheet.pendingRevert = { kind: "file", change: hello, revision: revision }
        prefix = "focus-question-"
        // The open question is drawn on the window's overlay.
        stops = [find(frame.contentItem, "confirmRevert"), find(frame.contentItem, "cancelRevert")]
        stop = 0
        settle.restart()
    }

    function find(item, objectName) {
        if (item.objectName === objectName)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], objectName)
            if (found)
                return found
        }
        return null
    }

    readonly property Timer settle: Timer {
        interval: 300
        onTriggered: {
            if (shooter.stop >= shooter.stops.length) {
                if (shooter.prefix === "focus-window-")
                    shooter.shootQuestion()
                else
                    Qt.quit()
                return
            }
            const control = shooter.stops[shooter.stop]
            control.forceActiveFocus(Qt.TabFocusReason)
            shot.restart()
        }
    }
    readonly property Timer shot: Timer {
        interval: 200
        onTriggered: {
            const control = shooter.stops[shooter.stop]
            const number = shooter.prefix === "focus-window-" ? (shooter.stop + 1) + "-" : ""
            const file = shooter.outputDirectory + "/" + shooter.prefix + number + shooter.name(control) + "-"
                         + shooter.scheme + ".png"
            if (!control.visualFocus)
                console.error("no keyboard focus on " + file)
            shooter.frame.contentItem.grabToImage(function (result) {
                if (!result.saveToFile(file))
                    console.error("could not write " + file)
                shooter.stop += 1
                shooter.settle.restart()
            })
        }
    }

    Component.onCompleted: shootWindow()
}
