import QtQuick
import QtQuick.Window
import OltoDrive
import OltoDriveTest
import "../qml"
import "BoxTemplates.js" as BoxTemplates

// Draws the Encrypted Boxes hub in each state from stand-in data: both tabs
// empty and full, a card with its inspector open on each section, a card's
// fork and rename forms, the two delete questions, and panels halfway through
// folding open or shut and after. Saves each as "hub-<state>-<scheme>.png" in
// `outputDirectory`.
QtObject {
    id: shooter

    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"

    readonly property var customTemplate: ({
        id: "client-audit", name: "Client Audit", tagline: "Saved from the audit box", category: "review", builtin: false,
        grant_profile: "stage-only", parsedGrantProfile: "stage-only", categoryKey: "custom", categoryLabel: "Custom",
        sfSymbol: "star.square.on.square", mcp_tools: ["workspace_read", "workspace_diff", "workspace_stage"],
        cli_tools: ["git", "gh"], starter_files: ["AGENTS.md"]
    })
    readonly property var boxes: [
        { id: "default", name: "Personal Drive", slug: "default", workspace_path: "/home/tester/.quenlatch/workspace",
          mount_path: "/home/tester/OltoDrive", workspace_exists: true, mounted: true, revision: "42",
          hosted_connected: true, active: true, template_id: "custom", template_name: "All Tools (Legacy)",
          grant_profile: "agent", total_mcp_tools: 21,
          mcp_tools: BoxTemplates.tools.map(tool => tool.name), cli_tools: [] },
        { id: "rust-core", name: "rust-core", slug: "rust-core", description: "Engine work: the store and the planner",
          workspace_path: "/home/tester/.quenlatch/boxes/rust-core/workspace",
          mount_path: "/home/tester/OltoDrive-rust-core", workspace_exists: true, mounted: false, revision: "7",
          hosted_connected: false, active: false, template_id: "code-rust", template_name: "Rust Systems",
          grant_profile: "stage-only", total_mcp_tools: 21,
          mcp_tools: BoxTemplates.templates[2].mcp_tools, cli_tools: ["git", "cargo", "rustc", "rustfmt", "clippy-driver", "rg"],
          bin_dir: "/home/tester/.quenlatch/boxes/rust-core/bin" },
        { id: "research", name: "Research", slug: "research", workspace_path: "/home/tester/.quenlatch/boxes/research/workspace",
          mount_path: "/home/tester/OltoDrive-research", workspace_exists: false, mounted: false,
          hosted_connected: false, active: false, template_id: "research-readonly", template_name: "Read-Only Research",
          grant_profile: "readonly", total_mcp_tools: 21,
          mcp_tools: BoxTemplates.templates[6].mcp_tools, cli_tools: [] }
    ]
    readonly property var rustReport: ({
        verdict: "unhealthy", healthy: false, bin_dir: "/home/tester/.quenlatch/boxes/rust-core/bin",
        mcp_enabled_count: 17, mcp_total_count: 21, excluded_bloat_count: 4,
        cli_checks: [
            { tool: "git", found: true, shimmed: true, resolved_path: "/usr/bin/git" },
            { tool: "cargo", found: true, shimmed: true, resolved_path: "/home/tester/.cargo/bin/cargo" },
            { tool: "rustc", found: true, shimmed: true },
            { tool: "rustfmt", found: true, shimmed: false },
            { tool: "clippy-driver", found: false, shimmed: false },
            { tool: "rg", found: false, shimmed: false }
        ],
        warnings: ["clippy-driver was not found on PATH; its shim was not written", "rg was not found on PATH"]
    })
    readonly property var full: ({ templates: BoxTemplates.templates.concat([customTemplate]),
                                   allMcpTools: BoxTemplates.tools, doctorReports: { "rust-core": rustReport } })

    readonly property var scenes: [
        { name: "boxes-empty", boxes: [], store: {}, height: 600,
          unavailable: "" },
        { name: "boxes", boxes: boxes, store: full, height: 600 },
        { name: "templates-empty", boxes: boxes, store: {}, height: 600, tab: "templates" },
        { name: "templates", boxes: boxes, store: full, height: 600, tab: "templates" },
        { name: "inspector-doctor", boxes: boxes, store: full, height: 1030, inspect: "doctor" },
        { name: "inspector-tools", boxes: boxes, store: full, height: 1500, inspect: "tools" },
        { name: "inspector-save", boxes: boxes, store: full, height: 1030, inspect: "saveTemplate", busy: false },
        { name: "fork", boxes: boxes, store: full, height: 600,
          session: session => {
              session.toggleFork("rust-core")
              session.forkName = "rust-core-async"
              session.forkDescription = ""
          } },
        { name: "rename", boxes: boxes, store: full, height: 600,
          session: session => { session.toggleRename("research"); session.renameText = "Research notes" } },
        { name: "delete-box", boxes: boxes, store: full, height: 600,
          session: session => session.requestDeleteBox("rust-core") },
        { name: "delete-template", boxes: boxes, store: full, height: 600, tab: "templates",
          session: session => session.requestDeleteTemplate(customTemplate.id, customTemplate.name) },
        // A change that animates, stopped halfway through its folds, then the
        // same change at rest.
        { name: "creator-unfolding", boxes: boxes, store: full, height: 600, midway: true,
          change: hub => Motion.animate(160, () => hub.session.openCreator("")) },
        { name: "creator-unfolded", boxes: boxes, store: full, height: 600,
          change: hub => Motion.animate(160, () => hub.session.openCreator("")) },
        { name: "tabs-switching", boxes: boxes, store: full, height: 600, midway: true,
          change: hub => Motion.animate(140, () => { hub.session.selectedTab = "templates" }) },
        { name: "inspector-unfolding", boxes: boxes, store: full, height: 600, midway: true,
          change: hub => find(hub, "card-rust-core").toggleInspector("tools") },
        { name: "inspector-switching", boxes: boxes, store: full, height: 1030, inspect: "doctor", midway: true,
          change: hub => Motion.animate(140, () => hub.session.chooseInspectorMode("saveTemplate")) },
        { name: "customize-unfolding", boxes: boxes, store: full, height: 1100,
          session: session => session.openCreator(""), midway: true,
          change: hub => Motion.animate(160, () => { find(hub, "creatorFold").item.showCustomize = true }) }
    ]

    property int index: 0
    property var current: null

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
    // Halts every fold under `item` that is moving, halfway along its curve.
    function halfway(item) {
        if (item.animation && item.animation.running) {
            item.animation.stop()
            item.openness = 0.5
        }
        for (let i = 0; i < item.children.length; ++i)
            halfway(item.children[i])
    }

    readonly property Component modelComponent: Component { StandInDrive {} }
    readonly property Component boxesComponent: Component { StandInBoxes {} }
    readonly property Component frameComponent: Component {
        Window {
            property alias hub: hub
            property var stand: null
            width: 720
            color: Brand.paper
            BoxesSheet {
                id: hub
                anchors.fill: parent
                model: stand.model
                boxes: stand.boxes
                agents: null
            }
        }
    }

    function shoot() {
        if (index >= scenes.length) {
            Qt.quit()
            return
        }
        const scene = scenes[index]
        const templates = scene.store.templates || []
        const tools = scene.store.allMcpTools || []
        const model = modelComponent.createObject(shooter, { state: { loaded: true, boxRows: scene.boxes,
                                                                      boxTemplates: templates,
                                                                      mcpCatalogueTotal: tools.length > 0 ? tools.length : 21,
                                                                      activeBoxId: "default" } })
        const boxes = boxesComponent.createObject(shooter, Object.assign({ openable: ["/home/tester/OltoDrive"] },
                                                                         scene.store))
        const frame = frameComponent.createObject(null, { stand: { model: model, boxes: boxes },
                                                          height: scene.height })
        if (scene.tab)
            frame.hub.session.selectedTab = scene.tab
        // The inspector opens on the doctor, then shows the scene's section.
        if (scene.inspect) {
            frame.hub.session.toggleInspector("rust-core", "doctor")
            frame.hub.session.chooseInspectorMode(scene.inspect)
        }
        frame.show()
        if (scene.session)
            scene.session(frame.hub.session)
        if (scene.change) {
            scene.change(frame.hub)
            if (scene.midway)
                halfway(frame.hub)
        }
        current = { frame: frame, model: model, boxes: boxes,
                    file: outputDirectory + "/hub-" + scene.name + "-" + scheme + ".png" }
        settle.restart()
    }

    readonly property Timer settle: Timer {
        interval: 500
        onTriggered: {
            const shot = shooter.current
            shot.frame.contentItem.grabToImage(function (result) {
                if (!result.saveToFile(shot.file))
                    console.error("could not write " + shot.file)
                shot.frame.destroy()
                shooter.index += 1
                shooter.shoot()
            })
        }
    }

    Component.onCompleted: shoot()
}
