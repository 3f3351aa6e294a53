import QtQuick
import QtQuick.Window
import OltoDrive
import OltoDriveTest
import "../qml"

// Draws the activity feed in several states as "activity-<state>-<scheme>.png"
// into `outputDirectory`.
QtObject {
    id: shooter

    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"

    function change(index, operation, path, hasBefore) {
        const parts = path.split("/")
        return { index: index, operation: operation,
                 operationBadge: ({ write: "write", delete: "delete", move: "move", create_dir: "mkdir" })[operation] || "edit",
                 displayPath: path, fileName: parts[parts.length - 1], hasBefore: hasBefore }
    }
    function revision(sequence, actorName, badge, when, changes) {
        return { sequence: sequence, id: sequence, actorName: actorName, actorBadge: badge, when: when,
                 ownerActor: actorName === "local-owner", changeCount: changes.length, firstChanges: changes.slice(0, 3),
                 allChanges: changes, revertible: sequence !== "0",
                 undoable: sequence !== "0" && changes.length > 0,
                 summary: changes.length ? changes[0].displayPath : "No file changes" }
    }
    readonly property var feed: [
        revision("14", "local-owner", "Local", "now", [change(0, "write", "docs/design/architecture-overview-with-a-long-name.md", true)]),
        revision("13", "claude-code", "Claude Code", "3 minutes ago", [
            change(0, "write", "src/sync/retry.cpp", true), change(1, "write", "tests/sync/retry_test.cpp", false),
            change(2, "delete", "src/sync/old_retry.cpp", true), change(3, "move", "docs/sync.md", true),
            change(4, "create_dir", "tests/sync/data", false)]),
        revision("12", "vm:Build-Runner-42", "VM Build-Ru", "1 hour ago", [change(0, "write", "bin/artifact.bin", true)]),
        revision("11", "codex", "Codex", "yesterday", []),
        revision("0", "local-owner", "Local", "last week", [])
    ]

    readonly property var scenes: [
        { name: "feed", history: feed, model: {} },
        { name: "expanded", history: feed, expand: "13", model: { activeBoxId: "r", boxRows: [{ id: "r", name: "Research" }] },
          session: { notice: "Restored docs/sync.md via forward revert revision" } },
        { name: "confirm", history: feed, confirm: true, model: {} },
        { name: "busy", history: feed, model: {}, session: { busy: "Restoring retry.cpp…" } },
        { name: "empty", history: [], model: {} },
        { name: "loading", history: null, model: {} }
    ]

    property int index: 0
    property var current: null

    readonly property Component modelComponent: Component { StandInDrive {} }
    readonly property Component historyComponent: Component { StandInHistory {} }
    readonly property Component frameComponent: Component {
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

    function shoot() {
        if (index >= scenes.length) {
            Qt.quit()
            return
        }
        const scene = scenes[index]
        // What the app's command session shows: a notice, the running action.
        SessionKnobs.stage(scene.session || {})
        const model = modelComponent.createObject(shooter, { state: scene.model || {} })
        // Every change of each revision, by sequence.
        const allChanges = {}
        for (const revision of scene.history || [])
            allChanges[revision.sequence] = revision.allChanges
        const history = historyComponent.createObject(shooter, { historyRows: scene.history, allChanges: allChanges })
        const frame = frameComponent.createObject(null, { model: model, history: history })
        if (scene.expand) {
            const expanded = {}
            expanded[scene.expand] = true
            frame.sheet.expandedRevisions = expanded
        }
        frame.show()
        if (scene.confirm)
            frame.sheet.pendingRevert = { kind: "revision", revision: feed[1] }
        current = { frame: frame, model: model, history: history,
                    file: outputDirectory + "/activity-" + scene.name + "-" + scheme + ".png" }
        settle.restart()
    }

    readonly property Timer settle: Timer {
        interval: 400
        onTriggered: {
            const shot = shooter.current
            shot.frame.contentItem.grabToImage(function (result) {
                if (!result.saveToFile(shot.file))
                    console.error("could not write " + shot.file)
                shot.frame.destroy()
                shot.model.destroy()
                shot.history.destroy()
                shooter.index += 1
                shooter.shoot()
            })
        }
    }

    Component.onCompleted: shoot()
}
