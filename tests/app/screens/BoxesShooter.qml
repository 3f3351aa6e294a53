import QtQuick
import QtQuick.Window
import OltoDrive
import "../qml"
import OltoDriveTest
import "BoxTemplates.js" as BoxTemplates

// Draws the boxes screens in each state, in a window as wide as the boxes
// hub, and saves each as "<state>-<scheme>.png" in `outputDirectory`.
QtObject {
    id: shooter

    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"

    readonly property var customTemplate: ({
        id: "my-audit", name: "Client Audit", tagline: "Saved from the audit box", category: "review", builtin: false,
        grant_profile: "stage-only", parsedGrantProfile: "stage-only", categoryKey: "custom", categoryLabel: "Custom",
        sfSymbol: "star.square.on.square", mcp_tools: ["workspace_read", "workspace_diff", "workspace_stage"],
        cli_tools: ["git", "gh", "rg", "jq", "uv", "python3", "node"], starter_files: ["AGENTS.md"]
    })
    readonly property var agents: [
        { id: "claude-code", name: "Claude Code", categoryBadge: "CLI", detected: true },
        { id: "cursor", name: "Cursor", categoryBadge: "IDE", detected: true },
        { id: "codex", name: "Codex", categoryBadge: "CLI", detected: true },
        { id: "claude-desktop", name: "Claude Desktop", categoryBadge: "Desktop", detected: true }
    ]
    readonly property var loaded: ({ templateRows: BoxTemplates.templates.concat([customTemplate]),
                                     toolRows: BoxTemplates.tools })

    readonly property var scenes: [
        { name: "wizard", view: wizardComponent, store: loaded },
        { name: "wizard-customised", view: wizardComponent, store: loaded, agents: agents,
          setup: function (wizard) {
              wizard.draft.name = "rust-core"
              wizard.draft.description = "Engine work"
              wizard.showCustomize = true
              wizard.draft.chooseTemplate("code-rust")
              wizard.draft.chooseGrant("stage-only")
              wizard.draft.editMcpTools(wizard.draft.mcpTools.filter(function (name) {
                  return name !== "workspace_publish" && name !== "workspace_delete"
              }).concat(["lint_runner"]))
              wizard.draft.editCliTools(wizard.draft.cliTools.concat(["rg"]))
              wizard.draft.toggleAgent("claude-code")
              wizard.draft.toggleAgent("cursor")
          } },
        { name: "wizard-loading", view: wizardComponent, store: { holdReplies: true } },
        { name: "gallery", view: galleryComponent, store: loaded },
        { name: "gallery-custom", view: galleryComponent, store: loaded,
          setup: function (gallery) { gallery.store.gallery.selectedCategory = "custom" } },
        { name: "gallery-loading", view: galleryComponent, store: { holdReplies: true } },
        { name: "gallery-failure", view: galleryComponent,
          store: { loadFailure: "olto-drive boxes templates: the box registry could not be read" } }
    ]

    property int index: 0
    property var current: null

    readonly property Component modelComponent: Component { StandInDrive {} }
    readonly property Component storeComponent: Component { StandInStore {} }
    readonly property Component wizardComponent: Component { NewBoxCreatorView {} }
    readonly property Component galleryComponent: Component { TemplatesGalleryView {} }
    readonly property Component frameComponent: Component {
        Window {
            id: frame
            property Item view
            width: 720
            height: view ? Math.ceil(view.implicitHeight) + 32 : 100
            color: Brand.paper
        }
    }

    function shoot() {
        if (index >= scenes.length) {
            Qt.quit()
            return
        }
        const scene = scenes[index]
        const model = modelComponent.createObject(shooter, { state: { loaded: true } })
        const store = storeComponent.createObject(shooter, scene.store)
        const frame = frameComponent.createObject(null, {})
        const view = scene.view.createObject(frame.contentItem, { model: model, store: store, x: 16, y: 16,
                                                                   width: 688 })
        if (scene.agents)
            view.agents = scene.agents
        if (scene.setup)
            scene.setup(view)
        frame.view = view
        frame.show()
        current = { frame: frame, model: model, store: store,
                    file: outputDirectory + "/" + scene.name + "-" + scheme + ".png" }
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
                shot.store.destroy()
                shooter.index += 1
                shooter.shoot()
            })
        }
    }

    Component.onCompleted: shoot()
}
