import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest

TestCase {
    id: testCase
    name: "BoxesHub"
    width: 760
    height: 1400
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInDrive {} }
    Component { id: boxesComponent; StandInBoxes {} }
    Component { id: hubComponent; BoxesSheet { height: 1400 } }

    function cleanup() { SessionKnobs.reset() }

    function box(id, extra) {
        return Object.assign({ id: id, name: "Box " + id, slug: id, workspace_path: "/home/tester/boxes/" + id,
                               mount_path: "/home/tester/Boxes/" + id, workspace_exists: true, mounted: false,
                               hosted_connected: false, active: false }, extra || {})
    }

    // `boxesProperties` are the stand-in boxes model's answers (templates,
    // allMcpTools, doctorReports, failure, ...); the hub's own session and
    // store load them.
    function make(modelProperties, boxesProperties) {
        // The stand-ins outlive the hub, which reads them until it is gone.
        const boxes = boxesComponent.createObject(testCase, boxesProperties || {})
        const tools = boxes.allMcpTools.length
        const model = modelComponent.createObject(testCase, { state: Object.assign({ loaded: true, boxTemplates: boxes.templates,
                                                                                     mcpCatalogueTotal: tools > 0 ? tools : 21 },
                                                                                   modelProperties) })
        const hub = createTemporaryObject(hubComponent, testCase, { model: model, boxes: boxes, agents: null })
        waitForRendering(hub)
        return hub
    }
    function card(hub, id) {
        const found = findChild(hub, "card-" + id)
        verify(found, "card " + id)
        return found
    }
    function button(hub, id, name) { return findChild(card(hub, id), name) }

    function test_card_actions_follow_busy_mount_and_default() {
        const hub = make({ boxRows: [box("default", { active: true }), box("b1", { mounted: true }), box("b2")] },
                         { openable: ["/home/tester/Boxes/b2"] })
        // The active box has no Switch; the default box no Delete.
        verify(!button(hub, "default", "switchBox").visible)
        verify(button(hub, "default", "activePill").visible)
        verify(!button(hub, "default", "delete").visible)
        // A mounted box cannot be deleted; an unmounted one can.
        verify(button(hub, "b1", "delete").visible)
        verify(!button(hub, "b1", "delete").enabled)
        verify(button(hub, "b2", "delete").enabled)
        // Open only for a folder that is there.
        verify(!button(hub, "b1", "openBox").enabled)
        verify(button(hub, "b2", "openBox").enabled)

        SessionKnobs.setBusy("Syncing…")
        for (const name of ["switchBox", "mountBox", "configureTools", "doctor", "fork", "saveTemplate", "rename", "delete"])
            verify(!button(hub, "b2", name).enabled, name + " while busy")
        verify(button(hub, "b2", "openBox").enabled)
        SessionKnobs.setBusy("")
        verify(button(hub, "b2", "switchBox").enabled)
    }

    function test_a_box_at_the_apps_workspace_is_active() {
        const hub = make({ boxRows: [box("default"), box("b1", { workspace_path: "/w" })], workspacePath: "/w",
                           activeBoxId: "default" })
        verify(!button(hub, "b1", "switchBox").visible)
        verify(button(hub, "default", "activePill").visible)
        verify(button(hub, "b1", "activePill").visible)
    }

    function test_a_confirmed_delete_waits_while_busy() {
        const hub = make({ boxRows: [box("default"), box("b2")] })
        mouseClick(button(hub, "b2", "delete"))
        compare(hub.session.pendingDeleteBoxId, "b2")
        const confirmation = findChild(hub, "deleteBoxConfirmation")
        tryVerify(function () { return confirmation.opened })
        const confirm = findChild(confirmation.contentItem, "confirmDelete")
        SessionKnobs.setBusy("Syncing…")
        verify(!confirm.enabled)
        hub.session.confirmDeleteBox()
        compare(hub.boxes.called("deleteBox").length, 0)
        verify(confirmation.opened)
        SessionKnobs.setBusy("")
        verify(confirm.enabled)
        mouseClick(confirm)
        compare(hub.boxes.called("deleteBox")[0].argument, "b2")
        verify(!hub.session.deleteBoxPending)
    }

    // Escape closes only the question, Return answers it with its button;
    // on the hub itself Return is "Done".
    function test_escape_closes_only_the_confirmation_and_return_is_done() {
        SheetRouter.activeSheet = "boxes"
        const hub = make({ boxRows: [box("default"), box("b2")] })
        mouseClick(button(hub, "b2", "delete"))
        const confirmation = findChild(hub, "deleteBoxConfirmation")
        tryVerify(function () { return confirmation.opened })
        verify(confirmation.height > findChild(confirmation.contentItem, "confirmDelete").height)
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !confirmation.opened })
        verify(!hub.session.deleteBoxPending)
        compare(hub.boxes.called("deleteBox").length, 0)
        compare(SheetRouter.activeSheet, "boxes")
        mouseClick(button(hub, "b2", "delete"))
        tryVerify(function () { return confirmation.opened })
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !confirmation.opened })
        compare(hub.boxes.called("deleteBox").length, 1)
        compare(SheetRouter.activeSheet, "boxes")
        hub.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(SheetRouter.activeSheet, "")
    }

    function test_fork_and_rename_forms() {
        const hub = make({ boxRows: [box("default", { description: "Mine" })] })
        mouseClick(button(hub, "default", "fork"))
        compare(hub.session.forkingBoxId, "default")
        compare(hub.session.forkName, "Box default-fork")
        compare(hub.session.forkDescription, "Mine")
        hub.session.forkName = "   "
        verify(!button(hub, "default", "submitFork").enabled)
        hub.session.forkName = " F "
        mouseClick(button(hub, "default", "submitFork"))
        compare(hub.boxes.called("forkBox")[0].argument, ["default", "F", "Mine"])
        compare(hub.session.forkingBoxId, "")
        mouseClick(button(hub, "default", "rename"))
        compare(hub.session.renameText, "Box default")
        hub.session.renameText = "-- z "
        mouseClick(button(hub, "default", "submitRename"))
        compare(hub.boxes.called("renameBox")[0].argument, ["default", "-- z"])
    }

    function test_doctor_without_a_verdict_is_not_healthy() {
        const hub = make({ boxRows: [box("default")] }, { doctorReports: { "default": { cli_checks: [], warnings: [] } } })
        mouseClick(button(hub, "default", "doctor"))
        compare(hub.boxes.called("runDoctor")[0].argument, "default")
        waitForRendering(hub)
        const pill = findChild(card(hub, "default"), "healthPill")
        verify(pill)
        compare(pill.text, "Health unknown")
        // The copy button names the command as code.
        const code = findChild(card(hub, "default"), "execCode")
        compare(code.text, "boxes exec")
        compare(code.font.family, Type.monoFamily)
        verify(findChild(card(hub, "default"), "copyExec").contentItem.width >= code.x + code.width)
    }

    // A reload changes the cards of the boxes that changed: the others stay
    // the same items, and an open inspector stays open on its box.
    function test_a_reload_keeps_the_cards_of_the_boxes_it_kept() {
        const hub = make({ boxRows: [box("default"), box("b1"), box("b2")] })
        mouseClick(button(hub, "b1", "configureTools"))
        tryCompare(button(hub, "b1", "inspectorFold"), "openness", 1)
        const kept = card(hub, "default")
        const renamed = card(hub, "b1")
        const panel = findChild(renamed, "inspectorFold").item

        hub.model.state = { boxRows: [box("default"), box("b1", { name: "Renamed", mounted: true }), box("b2"), box("b3")] }
        waitForRendering(hub)
        verify(card(hub, "default") === kept, "an unchanged box keeps its card")
        verify(card(hub, "b1") === renamed, "a changed box keeps its card")
        verify(findChild(renamed, "inspectorFold").item === panel, "its inspector stays open")
        compare(button(hub, "b1", "boxName").text, "Renamed")
        compare(button(hub, "b1", "mountBox").text, "Unmount")
        verify(!button(hub, "b1", "delete").enabled)
        compare(button(hub, "b3", "boxName").text, "Box b3")
        compare(findChild(hub, "tab-boxes").count, 4)
    }

    function test_empty_list_shows_why() {
        const hub = make({ boxRows: [] }, { unavailableMessage: "Registry unreadable" })
        compare(findChild(hub, "emptyMessage").text, "Registry unreadable")
        hub.boxes.loading = true
        verify(findChild(hub, "loadingBoxes").visible)
        verify(!findChild(hub, "emptyBoxes").visible)
    }

    function toolProfileHub(boxesProperties) {
        const hub = make({ boxRows: [box("default", { template_id: "t", mcp_tools: [], cli_tools: ["git"],
                                                    grant_profile: "stage-only" })] },
                         Object.assign({ templates: [{ id: "t", name: "T", mcp_tools: ["b"], cli_tools: [], starter_files: [],
                                                       grant_profile: "agent", builtin: true, category: "code" }],
                                         allMcpTools: [{ name: "a", group: "read" }, { name: "b", group: "read" }] },
                                       boxesProperties))
        mouseClick(button(hub, "default", "configureTools"))
        compare(hub.session.inspectorMode, "tools")
        tryCompare(button(hub, "default", "inspectorFold"), "openness", 1)
        waitForRendering(hub)
        return hub
    }

    function test_the_tool_profile_loads_its_drafts_and_saves_them_in_catalogue_order() {
        const hub = toolProfileHub({})
        // The section made as the inspector unfolds lays out at its width:
        // the profile's long summary fits.
        verify(!findChild(card(hub, "default"), "grantSummary").truncated)
        const save = findChild(card(hub, "default"), "saveToolProfile")
        // A present but empty list stays empty: nothing to save.
        verify(!save.enabled)
        compare(hub.session.draftMcpTools, [])
        compare(hub.session.draftCliTools, ["git"])
        compare(hub.session.draftGrant, "stage-only")
        hub.session.draftMcpTools = ["zeta", "b", "a"]
        verify(save.enabled)
        mouseClick(save)
        compare(hub.boxes.called("updateBoxTools")[0].argument, ["default", ["a", "b", "zeta"], ["git"], "stage-only"])
        compare(CommandSession.notice, "Updated tool profile for Box default (3 MCP · 1 CLI · stage-only)")
        // Saved: the boxes, the overview and the box's doctor again.
        compare(hub.boxes.called("loadBoxes").length, 2)
        compare(hub.model.called("refresh").length, 1)
        compare(hub.boxes.called("runDoctor").length, 1)
        verify(!hub.session.savingTools)
    }

    function test_a_failed_tool_profile_save_keeps_the_drafts_and_says_why() {
        const hub = toolProfileHub({ failure: "The box registry is locked" })
        hub.session.draftMcpTools = ["b"]
        mouseClick(findChild(card(hub, "default"), "saveToolProfile"))
        compare(CommandSession.notice, "The box registry is locked")
        verify(CommandSession.noticeIsError)
        compare(hub.session.draftMcpTools, ["b"])
        verify(!hub.session.savingTools)
        compare(hub.boxes.called("loadBoxes").length, 1)
        compare(hub.boxes.called("runDoctor").length, 0)
    }

    // A reset the program answers without a box takes the template's tools.
    function test_a_reset_without_a_reply_box_takes_the_templates_tools() {
        const hub = toolProfileHub({})
        hub.session.draftGrant = "owner"
        press(findChild(findChild(card(hub, "default"), "toolSelector"), "resetToTemplate"))
        compare(hub.boxes.called("resetBoxToolsToTemplate")[0].argument, "default")
        compare(hub.session.draftMcpTools, ["b"])
        compare(hub.session.draftCliTools, [])
        compare(hub.session.draftGrant, "agent")
        compare(CommandSession.notice, "Reset \"Box default\" to its template defaults")
        compare(hub.boxes.called("loadBoxes").length, 2)
    }

    // The drafts follow a change of the box the program lists, not a reload
    // that lists it the same.
    function test_the_drafts_follow_the_listed_box() {
        const hub = toolProfileHub({})
        hub.session.draftCliTools = ["git", "rg"]
        hub.model.state = { boxRows: [box("default", { template_id: "t", mcp_tools: [], cli_tools: ["git"],
                                                        grant_profile: "stage-only" })] }
        compare(hub.session.draftCliTools, ["git", "rg"])
        hub.model.state = { boxRows: [box("default", { template_id: "t", mcp_tools: ["a"], cli_tools: ["git"],
                                                        grant_profile: "stage-only" })] }
        compare(hub.session.draftCliTools, ["git"])
        compare(hub.session.draftMcpTools, ["a"])
    }

    function test_a_custom_template_is_deleted_after_asking() {
        const custom = { id: "mine", name: "Mine", builtin: false, category: "custom", mcp_tools: [], cli_tools: [],
                         starter_files: [] }
        const hub = make({ boxRows: [box("default")] }, { templates: [custom] })
        compare(findChild(hub, "customTemplates").text, "1 custom template")
        hub.session.requestDeleteTemplate("mine", "Mine")
        const confirmation = findChild(hub, "deleteTemplateConfirmation")
        tryVerify(function () { return confirmation.opened })
        mouseClick(findChild(confirmation.contentItem, "confirmDelete"))
        compare(hub.boxes.called("deleteCustomTemplate")[0].argument, "mine")
        compare(hub.store.templateCount, 0)
        compare(CommandSession.notice, "Deleted custom template \"Mine\"")
        verify(!hub.session.deleteTemplatePending)
    }

    // Clicks an item once the layouts around it have placed it.
    function press(item) {
        verify(item)
        for (let ancestor = item; ancestor; ancestor = ancestor.parent)
            waitForItemPolished(ancestor)
        mouseClick(item)
    }
    function fold(hub, name) {
        const found = findChild(hub, name)
        verify(found, name)
        return found
    }
    // A fold at rest: an open one as tall as its whole panel, a closed one
    // hidden with its panel dropped (or gone with the panel around it).
    function verifyAtRest(hub, name, open) {
        const found = findChild(hub, name)
        if (!found && !open)
            return
        verify(found, name)
        verify(!found.animation.running, name + " at rest")
        if (open) {
            compare(found.openness, 1, name + " open")
            compare(found.height, found.item.height, name + " shows its whole panel")
            verify(!found.clip, name + " unclipped")
        } else {
            compare(found.openness, 0, name + " closed")
            verify(!found.visible, name + " hidden")
            compare(found.item, null, name + " dropped its panel")
        }
    }

    readonly property var foldTemplate: ({ id: "tpl", name: "Tpl", builtin: true, tagline: "A template", categoryKey: "code",
                                           categoryLabel: "Code", sfSymbol: "shippingbox", parsedGrantProfile: "agent",
                                           grant_profile: "agent", mcp_tools: [], cli_tools: [], starter_files: [] })

    // Each change that opens or closes a panel: `animated` folds run for
    // `duration` ms toward the state given, `atOnce` folds land there at once.
    function test_panels_fold_and_fade_only_on_the_changes_that_animate_data() {
        const inspect = mode => hub => hub.session.toggleInspector("b1", mode)
        const inCard = name => hub => findChild(card(hub, "b1"), name)
        return [
            { tag: "Templates tab", setup: hub => hub.session.openCreator(""), control: hub => findChild(hub, "tab-templates"),
              duration: 140, animated: { galleryFold: true, boxesFold: false, creatorFold: false } },
            { tag: "My Boxes tab", setup: hub => { hub.session.selectedTab = "templates" }, control: hub => findChild(hub, "tab-boxes"),
              duration: 140, animated: { galleryFold: false, boxesFold: true } },
            { tag: "New Box", control: hub => findChild(hub, "newBox"), duration: 160, animated: { creatorFold: true } },
            { tag: "Close Creator", setup: hub => hub.session.openCreator(""), control: hub => findChild(hub, "newBox"),
              duration: 160, animated: { creatorFold: false } },
            { tag: "New Box over a fork form", setup: hub => hub.session.toggleFork("b1"), control: hub => findChild(hub, "newBox"),
              duration: 160, animated: { creatorFold: true, forkFold: false } },
            { tag: "a template's Use", setup: hub => { hub.session.selectedTab = "templates" },
              control: hub => findChild(findChild(hub, "card-tpl"), "use"),
              duration: 160, animated: { creatorFold: true, galleryFold: false, boxesFold: true } },
            { tag: "the wizard's Cancel", setup: hub => hub.session.openCreator(""),
              control: hub => findChild(fold(hub, "creatorFold"), "cancel"), duration: 150, animated: { creatorFold: false } },
            { tag: "a box created from the wizard",
              setup: hub => { hub.session.openCreator(""); hub.session.selectedTab = "templates" },
              action: hub => fold(hub, "creatorFold").item.created(),
              duration: 150, animated: { creatorFold: false, galleryFold: false, boxesFold: true } },
            { tag: "Customize Tools & Agents", setup: hub => hub.session.openCreator(""),
              control: hub => findChild(hub, "customizeFold"), duration: 160, animated: { customizePanelFold: true } },
            { tag: "Doctor opens the inspector", control: inCard("doctor"), duration: 150, animated: { inspectorFold: true } },
            { tag: "Doctor again closes it", setup: inspect("doctor"), control: inCard("doctor"), duration: 150,
              animated: { inspectorFold: false } },
            { tag: "Configure Tools over the doctor", setup: inspect("doctor"), control: inCard("configureTools"),
              duration: 150, animated: { doctorFold: false, toolsFold: true } },
            { tag: "Configure Tools over a rename form", setup: hub => hub.session.toggleRename("b1"),
              control: inCard("configureTools"), duration: 150, animated: { inspectorFold: true },
              atOnce: { renameFold: false } },
            { tag: "an inspector tab", setup: inspect("doctor"), control: inCard("inspectorTab-saveTemplate"), duration: 140,
              animated: { doctorFold: false, saveTemplateFold: true } },
            { tag: "closing the inspector", setup: inspect("tools"), control: inCard("closeInspector"), duration: 140,
              animated: { inspectorFold: false } },
            { tag: "a template saved", setup: hub => { inspect("saveTemplate")(hub); hub.session.saveTemplate() },
              control: inCard("viewInTemplates"),
              duration: 140, animated: { inspectorFold: false, boxesFold: false, galleryFold: true } },

            { tag: "Browse Templates", boxes: [], control: hub => findChild(hub, "browseTemplates"),
              atOnce: { galleryFold: true, boxesFold: false } },
            { tag: "Create First Box", boxes: [], control: hub => findChild(hub, "createFirstBox"), atOnce: { creatorFold: true } },
            { tag: "Fork over the inspector", setup: inspect("doctor"), control: inCard("fork"),
              atOnce: { forkFold: true, inspectorFold: false } },
            { tag: "Rename over the wizard", setup: hub => hub.session.openCreator(""), control: inCard("rename"),
              atOnce: { renameFold: true, creatorFold: false } },
            { tag: "deleting the inspected box", setup: hub => { inspect("doctor")(hub); hub.session.requestDeleteBox("b1") },
              action: hub => hub.session.confirmDeleteBox(), atOnce: { inspectorFold: false } }
        ]
    }
    function test_panels_fold_and_fade_only_on_the_changes_that_animate(data) {
        const hub = make({ boxRows: data.boxes || [box("b1")] }, { templates: [foldTemplate] })
        if (data.setup)
            data.setup(hub)
        waitForRendering(hub)
        if (data.control)
            press(data.control(hub))
        else
            data.action(hub)
        const animated = data.animated || {}
        const atOnce = data.atOnce || {}
        for (const name in animated) {
            const found = fold(hub, name)
            compare(found.shown, animated[name], name + " target")
            verify(found.animation.running, name + " animates")
            compare(found.animation.duration, data.duration, name + " duration")
        }
        for (const name in atOnce)
            verifyAtRest(hub, name, atOnce[name])
        for (const name in animated)
            tryVerify(() => { const found = findChild(hub, name); return !found || !found.animation.running }, 1000, name + " ends")
        waitForRendering(hub)
        for (const name of Object.keys(animated).concat(Object.keys(atOnce)))
            verifyAtRest(hub, name, name in animated ? animated[name] : atOnce[name])
    }

    Component { id: presenterComponent; SheetPresenter { anchors.fill: parent } }

    // The hub opens in a window first made 480 wide and then widened to the
    // hub's own width: the tabs stay above the divider, the first card below
    // it, and a short box name is shown whole.
    function test_first_open_lays_out_at_the_windows_width() {
        const model = modelComponent.createObject(testCase, { state: { loaded: true,
            boxRows: [box("default", { name: "Personal Drive", active: true }), box("research-q4", { name: "research-q4" }),
                    box("research-q4-fork", { name: "research-q4-fork" })] } })
        const screens = { boxes: { source: "qrc:/qt/qml/OltoDrive/boxes/BoxesSheet.qml",
                                   properties: { objectName: "hub", model: model, agents: null,
                                                 boxes: boxesComponent.createObject(testCase, { templates: [
                                                     { id: "memory-hub", name: "Shared Agent Memory", builtin: true,
                                                       tagline: "Persistent recall brain for Claude Code, Cursor & Codex — zero dev bloat",
                                                       grant_profile: "memory", parsedGrantProfile: "memory",
                                                       mcp_tools: ["memory_recall"], cli_tools: [], starter_files: [],
                                                       categoryKey: "memory", categoryLabel: "Memory", sfSymbol: "brain" }] })
                                               } } }
        SessionKnobs.setSheetScreens(screens)
        const presenter = createTemporaryObject(presenterComponent, testCase, { model: model })
        SheetRouter.activeSheet = "boxes"
        const frame = presenter.sheetWindow
        tryCompare(frame, "width", 720)
        const hub = findChild(frame.contentItem, "hub")
        waitForRendering(hub)
        const bottomOf = function (item) { return item.mapToItem(hub, 0, item.height).y }
        const topOf = function (item) { return item.mapToItem(hub, 0, 0).y }
        const divider = findChild(hub, "tabDivider")
        verify(bottomOf(findChild(hub, "tab-boxes")) <= topOf(divider), "the tabs end above the divider")
        verify(topOf(card(hub, "default")) >= bottomOf(divider), "the first card starts below the divider")
        for (const id of ["research-q4", "research-q4-fork"])
            verify(!findChild(card(hub, id), "boxName").truncated, id + " shown whole")

        // The wizard opens on its template: the tagline stands right of the
        // step's title, within the card.
        mouseClick(findChild(hub, "newBox"))
        tryCompare(findChild(hub, "creatorFold"), "openness", 1)
        waitForRendering(hub)
        const tagline = findChild(hub, "selectedTagline")
        const stepTitle = findChild(hub, "stepOneTitle")
        verify(tagline.visible)
        verify(tagline.mapToItem(hub, 0, 0).x >= stepTitle.mapToItem(hub, stepTitle.width, 0).x + 6,
               "the tagline starts after the step's title")
        verify(tagline.mapToItem(hub, tagline.width, 0).x <= hub.width - 18 - 14)
        SheetRouter.activeSheet = ""
    }
}
