import QtQuick
import QtQuick.Window
import OltoDrive
import "../qml"
import "../qml/Overviews.js" as Overviews
import OltoDriveTest
import "ConflictScenes.js" as ConflictScenes

// Draws the drive screen in each state, in the window and in the panel, and
// saves each as "<state>-<window|panel>-<scheme>.png" in `outputDirectory`;
// then the conflict review sheet in each state, as "<state>-<scheme>.png".
QtObject {
    id: shooter

    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"

    readonly property var handoff: ({
        handoff_id: "h1", objective: "Move the sync retry into the daemon and cover it with a test",
        base_revision: "41", result_revision: "42", validation: "ctest -R sync: 18 passed",
        next_action: "Review the retry limits with the owner", created_at: "2025-03-04T10:20:30Z"
    })
    readonly property var revision: ({
        actorBadge: "Claude Code", summary: "src/sync/retry.cpp and tests/sync/retry_test.cpp",
        when: "5 minutes ago"
    })
    readonly property var boxes: [
        { id: "b1", name: "Default", active: true, workspace_path: "/home/tester/.quenlatch/workspace",
          template_name: "Rust Dev", mcp_tools: ["workspace_read", "memory_save", "memory_recall", "workspace_list"],
          cli_tools: [] },
        { id: "b2", name: "Research", active: false, workspace_path: "/home/tester/boxes/research" }
    ]

    readonly property var scenes: [
        { name: "loading", model: { loaded: false } },
        { name: "first-run", model: { loaded: true, overview: Overviews.firstRun() } },
        { name: "locked", model: { loaded: true, overview: Overviews.locked() } },
        { name: "unreadable", model: { loaded: true },
            session: { error: true, notice: "Couldn’t read the workspace: database disk image is malformed" } },
        { name: "ready", model: { loaded: true, overview: Overviews.ready({}) }, handoffs: [handoff],
            history: [revision] },
        { name: "mounted", model: { loaded: true, boxRows: boxes, activeBoxId: "b1",
            agentsConnected: 2,
            overview: Overviews.ready({ mount: { exists: true, native: true, linked: true },
                hosted: { connected: true, pending_offline_commits: 0 }, box_count: 2, staged_count: 2,
                recovery: { configured: true },
                usage: { storage_bytes: 734003200, files: 18234 },
                active_box: { id: "b1", name: "Default", template_name: "Rust Dev", mcp_tool_count: 4,
                              cli_tool_count: 0 } }) },
            history: [revision] },
        { name: "busy", session: { busy: "Syncing…" }, model: { loaded: true, overview: Overviews.ready({
            account: { signed_in: true, profile: { email: "ada@example.com", display_name: "Ada" } } }) } },
        { name: "stale", session: { error: true, notice: "Saved locally. Cloud sync will retry on next sync" },
            model: { loaded: true, online: false, overviewStale: true,
            overview: Overviews.ready({ hosted: { connected: true, pending_offline_commits: 3 } }) } },
        { name: "conflicts", showConflicts: true, model: { loaded: true, overview: Overviews.ready({
            conflicts: [Overviews.conflict("c1"), Overviews.conflict("c2", null)] }) } },
        { name: "unopened", session: { error: true, notice: "No file manager opened ~/OltoDrive. Its path is copied: paste it into a file manager or a terminal" },
            model: { loaded: true, overview: Overviews.ready({}) } },
        { name: "notice", session: { notice: "Your drive is ready at ~/OltoDrive" }, model: { loaded: true,
            overview: Overviews.ready({ account: { signed_in: true } }) },
            update: { latest: "0.3.0", notes: "Faster mounts and a new activity feed." } }
    ]

    property int index: 0
    property bool inWindow: true
    property var current: null

    readonly property Component modelComponent: Component { StandInDrive {} }
    readonly property Component hostComponent: Component { WindowHost {} }
    readonly property Component historyComponent: Component { StandInHistory {} }
    readonly property Component handoffsComponent: Component { StandInHandoffs {} }
    readonly property Component releaseComponent: Component { StandInRelease {} }
    readonly property Component frameComponent: Component {
        Window {
            property alias view: view
            width: WindowSize.mainWidth
            height: view.implicitHeight
            color: Brand.paper
            DriveView { id: view }
        }
    }

    property int conflictIndex: -1
    readonly property Component conflictsComponent: Component { StandInConflicts {} }
    readonly property Component sheetFrameComponent: Component {
        Window {
            id: frame
            required property ConflictCommands conflicts
            required property var conflict
            property alias sheet: sheet
            width: 700
            height: 560
            color: Brand.paper
            ConflictDiffSheet { id: sheet; anchors.fill: parent; conflicts: frame.conflicts; conflict: frame.conflict }
        }
    }

    function shootConflict() {
        if (conflictIndex >= ConflictScenes.scenes.length) {
            Qt.quit()
            return
        }
        const scene = ConflictScenes.scenes[conflictIndex]
        const record = scene.conflict ? scene.conflict
                                    : { conflict_id: "c0", reason: "touched binding notes.md changed since base revision",
                                        actorDisplayName: "codex", isInstructionGuardrail: false }
        SessionKnobs.reset()
        SheetRouter.activeSheet = "conflict-" + record.conflict_id
        const conflicts = conflictsComponent.createObject(shooter, { headTexts: ConflictScenes.heads })
        const frame = sheetFrameComponent.createObject(null, { conflicts: conflicts, conflict: record })
        conflicts.inspectedConflictDetail = scene.detail
        if (scene.detail) {
            const session = frame.sheet.session
            session.select(scene.select)
            conflicts.answerReads()
            if (scene.merged)
                session.editMerged()
            if (scene.keepLocal)
                session.keepLocal()
            if (scene.external !== undefined) {
                session.openMergedInEditor()
                conflicts.mergedFiles = { 0: scene.external }
                session.reloadExternal()
            }
        }
        frame.show()
        if (scene.discard)
            conflicts.discarding = record
        conflicts.instructionApprovalNeeded = !!scene.approval
        current = { frame: frame, model: null, host: conflicts,
                    file: outputDirectory + "/" + scene.name + "-" + scheme + ".png" }
        settle.restart()
    }

    function shoot() {
        if (conflictIndex >= 0) {
            shootConflict()
            return
        }
        if (index >= scenes.length) {
            if (!inWindow) {
                conflictIndex = 0
                shootConflict()
                return
            }
            inWindow = false
            index = 0
        }
        const scene = scenes[index]
        // What the app's command session shows: a notice, the running action.
        SessionKnobs.stage(scene.session || {})
        const model = modelComponent.createObject(shooter, { state: scene.model || {} })
        const frame = frameComponent.createObject(null, {})
        const host = hostComponent.createObject(shooter, { window: frame })
        const release = releaseComponent.createObject(host, { offered: scene.update || null })
        frame.view.host = host
        frame.view.release = release
        frame.view.actions = StandIns.actions(model, release)
        frame.view.inWindow = inWindow
        frame.view.model = model
        frame.view.historyModel = historyComponent.createObject(host, { historyRows: scene.history || null })
        frame.view.handoffsModel = handoffsComponent.createObject(host, { handoffRows: scene.handoffs || [] })
        frame.view.showConflicts = !!scene.showConflicts
        frame.show()
        current = { frame: frame, model: model, host: host,
                    file: outputDirectory + "/" + scene.name + "-" + (inWindow ? "window" : "panel")
                          + "-" + scheme + ".png" }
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
                if (shot.model)
                    shot.model.destroy()
                shot.host.destroy()
                if (shooter.conflictIndex >= 0)
                    shooter.conflictIndex += 1
                else
                    shooter.index += 1
                shooter.shoot()
            })
        }
    }

    Component.onCompleted: shoot()
}
