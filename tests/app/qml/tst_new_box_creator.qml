import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest

TestCase {
    id: testCase
    name: "NewBoxCreatorView"
    width: 760
    height: 1400
    when: windowShown
    visible: true

    Component { id: storeComponent; StandInStore {} }
    Component { id: creatorComponent; NewBoxCreatorView { width: 740 } }

    function cleanup() { SessionKnobs.reset() }

    function template(id, extra) {
        return Object.assign({ id: id, name: id, tagline: id + " tagline", category: "code", builtin: true,
                               grant_profile: "agent", mcp_tools: ["workspace_read"], cli_tools: [],
                               starter_files: [] }, extra || {})
    }
    readonly property var catalogue: [
        { name: "workspace_read", group: "read", description: "" },
        { name: "workspace_list", group: "read", description: "" },
        { name: "memory_save", group: "memory", description: "" }
    ]

    function make(templates, properties) {
        // The store outlives the creator, which reads it until it is gone.
        const store = storeComponent.createObject(testCase, { templateRows: templates, toolRows: catalogue })
        const creator = createTemporaryObject(creatorComponent, testCase,
                                              Object.assign({ store: store }, properties || {}))
        waitForRendering(creator)
        return creator
    }
    function press(creator, name) {
        const item = findChild(creator, name)
        verify(item, name)
        settle(item)
        mouseClick(item)
    }
    // Lets the layouts around an item place it.
    function settle(item) {
        for (let ancestor = item; ancestor; ancestor = ancestor.parent)
            waitForItemPolished(ancestor)
    }
    function unfold(creator) {
        if (!creator.showCustomize)
            press(creator, "customizeFold")
        tryCompare(findChild(creator, "customizePanelFold"), "openness", 1)
    }
    function returnIn(creator, field) {
        const input = findChild(creator, field)
        input.forceActiveFocus()
        keyClick(Qt.Key_Return)
    }

    function test_seeding_order_data() {
        return [
            { tag: "memory-hub before blank", ids: ["blank", "memory-hub", "other"], initial: "", chosen: "memory-hub" },
            { tag: "blank without memory-hub", ids: ["other", "blank"], initial: "", chosen: "blank" },
            { tag: "else the first", ids: ["other", "second"], initial: "", chosen: "other" },
            { tag: "initial id wins", ids: ["memory-hub", "second"], initial: "second", chosen: "second" },
            { tag: "unknown initial falls back", ids: ["blank", "second"], initial: "gone", chosen: "blank" },
            { tag: "no templates", ids: [], initial: "", chosen: "" }
        ]
    }
    function test_seeding_order(data) {
        const creator = make(data.ids.map(function (id) { return template(id) }), { initialTemplateId: data.initial })
        compare(creator.draft.selectedTemplateId, data.chosen)
    }

    function test_late_list_seeds_the_initial_template_then_never_again() {
        const creator = make([], { initialTemplateId: "second" })
        compare(creator.draft.selectedTemplateId, "")
        creator.store.templateRows = [template("memory-hub"), template("second", { cli_tools: ["git"] })]
        compare(creator.draft.selectedTemplateId, "second")
        compare(creator.draft.cliTools, ["git"])

        press(creator, "template-memory-hub")
        compare(creator.draft.selectedTemplateId, "memory-hub")
        creator.store.templateRows = [template("memory-hub", { cli_tools: ["cargo"] }), template("second")]
        compare(creator.draft.selectedTemplateId, "memory-hub", "a chosen template stays over a reload")
        compare(creator.draft.cliTools, [], "the copies are not overwritten by a reload")
    }

    // What the user customised before the list arrived stays: the template
    // is chosen, its values are not copied over the user's.
    function test_late_list_never_seeds_over_customised_tools() {
        const creator = make([])
        unfold(creator)
        press(creator, "grant-readonly")
        const editor = findChild(creator, "cliEditor")
        findChild(editor, "entry").text = "rg"
        findChild(editor, "entry").accepted()
        verify(creator.draft.customised)

        creator.store.templateRows = [template("memory-hub", { grant_profile: "owner", cli_tools: ["git"] })]
        compare(creator.draft.selectedTemplateId, "memory-hub")
        verify(creator.draft.customised)
        compare(creator.draft.grant, "readonly")
        compare(creator.draft.cliTools, ["rg"])
    }

    function test_template_card_and_reset_clear_the_customisation() {
        const creator = make([template("memory-hub", { mcp_tools: ["workspace_read", "memory_save"] })])
        unfold(creator)
        press(creator, "grant-owner")
        verify(creator.draft.customised)
        press(creator, "template-memory-hub")
        verify(!creator.draft.customised)
        compare(creator.draft.grant, "agent")

        press(findChild(creator, "toolSelector"), "tool-memory_save")
        compare(creator.draft.mcpTools, ["workspace_read"])
        verify(creator.draft.customised)
        press(findChild(creator, "toolSelector"), "resetToTemplate")
        verify(!creator.draft.customised)
        compare(creator.draft.mcpTools, ["workspace_read", "memory_save"])
    }

    function test_submit_sends_overrides_only_when_customised() {
        const creator = make([template("memory-hub")])
        findChild(creator, "name").text = "  rust-core  "
        findChild(creator, "description").text = "-- notes"
        press(creator, "create")
        compare(creator.store.program.requests.length, 1)
        const plain = creator.store.program.requests[0]
        compare(plain.name, "rust-core")
        compare(plain.templateId, "memory-hub")
        compare(plain.description, "-- notes")
        compare(plain.activate, true)
        verify(plain.mcpToolsOverride === undefined && plain.cliToolsOverride === undefined
               && plain.grantProfileOverride === undefined)

        unfold(creator)
        creator.draft.editMcpTools(["zeta_tool", "memory_save", "alpha_tool", "workspace_read"])
        press(creator, "grant-memory")
        creator.agents = [{ id: "zed", name: "Zed", categoryBadge: "IDE", detected: true },
                          { id: "cursor", name: "Cursor", categoryBadge: "IDE", detected: true }]
        press(creator, "agent-zed")
        press(creator, "agent-cursor")
        press(creator, "activate")
        compare(findChild(creator, "create").text, "Create Box")
        returnIn(creator, "name")
        compare(creator.store.program.requests.length, 2)
        const custom = creator.store.program.requests[1]
        compare(custom.mcpToolsOverride, ["workspace_read", "memory_save", "alpha_tool", "zeta_tool"])
        compare(custom.cliToolsOverride, [])
        compare(custom.grantProfileOverride, "memory")
        compare(custom.agents, ["cursor", "zed"])
        compare(custom.activate, false)
    }

    // Return needs a name and no running action. With every MCP tool switched
    // off the button is disabled, but Return still sends the empty list: the
    // program refuses it and says why.
    function test_return_submits_with_a_name_while_idle() {
        const creator = make([template("memory-hub")])
        creator.draft.name = "   "
        verify(!findChild(creator, "create").enabled)
        returnIn(creator, "name")
        compare(creator.store.program.requests.length, 0)

        creator.draft.name = "box"
        unfold(creator)
        press(findChild(creator, "toolSelector"), "tool-workspace_read")
        compare(creator.draft.mcpTools, [])
        verify(!findChild(creator, "create").enabled)
        SessionKnobs.setBusy("Syncing…")
        returnIn(creator, "description")
        compare(creator.store.program.requests.length, 0)
        SessionKnobs.setBusy("")
        returnIn(creator, "name")
        compare(creator.store.program.requests.length, 1)
        compare(creator.store.program.requests[0].mcpToolsOverride, [])
        returnIn(creator, "description")
        compare(creator.store.program.requests.length, 2)
    }

    function test_created_only_on_success() {
        const creator = make([template("memory-hub")])
        let created = 0
        creator.created.connect(function () { created += 1 })
        creator.draft.name = "box"
        creator.store.program.createSucceeds = false
        press(creator, "create")
        compare(created, 0)
        compare(creator.draft.name, "box", "a failed create keeps the fields")
        creator.store.program.createSucceeds = true
        press(creator, "create")
        compare(created, 1)
    }

    // "Select detected" takes every offered chip: the detected agents, or
    // every reported one while none is detected; "Clear" once all are checked.
    function test_select_detected_takes_the_offered_agents() {
        const creator = make([template("memory-hub")])
        unfold(creator)
        creator.agents = [{ id: "claude", name: "Claude Code", categoryBadge: "CLI", detected: false },
                          { id: "zed", name: "Zed", categoryBadge: "IDE", detected: false }]
        verify(findChild(creator, "agent-claude") && findChild(creator, "agent-zed"))
        const link = findChild(creator, "selectDetected")
        compare(link.text, "Select detected")
        press(creator, "selectDetected")
        compare(creator.draft.selectedAgentIds.slice().sort(), ["claude", "zed"])
        compare(link.text, "Clear")
        press(creator, "selectDetected")
        compare(creator.draft.selectedAgentIds, [])

        creator.agents = [{ id: "claude", name: "Claude Code", categoryBadge: "CLI", detected: true },
                          { id: "zed", name: "Zed", categoryBadge: "IDE", detected: false },
                          { id: "cursor", name: "Cursor", categoryBadge: "IDE", detected: true }]
        verify(!findChild(creator, "agent-zed"), "undetected agents are not offered beside detected ones")
        press(creator, "agent-claude")
        compare(link.text, "Select detected")
        press(creator, "agent-cursor")
        compare(link.text, "Clear", "checked by hand counts the same")
        press(creator, "agent-cursor")
        press(creator, "selectDetected")
        compare(creator.draft.selectedAgentIds.slice().sort(), ["claude", "cursor"])
        compare(findChild(creator, "agentsPill").text, "2 agents")
        press(creator, "selectDetected")
        compare(creator.draft.selectedAgentIds, [])
    }

    // The grid's three columns share the width equally, whichever card is
    // chosen and however long the names.
    function test_template_columns_are_equal() {
        const creator = make([template("blank"), template("memory-hub", { name: "Shared Agent Memory" }),
                              template("review", { name: "Code Review (Stage-Only)" }), template("ops")])
        waitForRendering(creator)
        const widths = ["blank", "memory-hub", "review", "ops"].map(function (id) {
            return findChild(creator, "template-" + id).width
        })
        for (const width of widths)
            compare(width, widths[0])
    }

    function test_counts_follow_the_template_and_the_customisation() {
        const many = []
        for (let i = 0; i < 25; ++i)
            many.push("tool_" + i)
        const creator = make([template("memory-hub", { mcp_tools: many, cli_tools: ["git"] })])
        creator.store.toolRows = []
        compare(findChild(findChild(creator, "template-memory-hub"), "mcpCount").text,
                "25/25 MCP")
        compare(creator.draft.summary, "Creates encrypted Box with 25/25 MCP tools, 1 CLI runtime, grant: agent")

        const custom = make([template("memory-hub", { grant_profile: "memory", mcp_tools: many.slice(0, 7),
                                                      cli_tools: ["git", "uv"] })])
        custom.store.toolRows = many.slice(0, 21).map(function (name) { return { name: name, group: "read" } })
        custom.draft.toggleAgent("claude")
        compare(custom.draft.summary, "Creates encrypted Box with 7/21 MCP tools, 2 CLI runtimes, grant: memory, binds 1 agent")

        unfold(custom)
        press(findChild(custom, "cliEditor"), "clearAll")
        compare(custom.draft.summary, "Creates encrypted Box with 7/21 MCP tools, 0 CLI runtimes, grant: memory, binds 1 agent")
        verify(findChild(custom, "customPill").visible)
    }

    // A template's profile word this app does not know is never sent as a
    // guess: customised tools need a profile picked first.
    function test_unknown_template_profile_needs_a_pick() {
        const creator = make([template("memory-hub", { grant_profile: "superuser" })])
        creator.draft.name = "box"
        compare(creator.draft.grant, "")
        compare(creator.draft.summary, "Creates encrypted Box with 1/3 MCP tools, 0 CLI runtimes, grant: superuser")
        verify(creator.draft.canCreate, "the template alone decides its profile")
        unfold(creator)
        press(findChild(creator, "toolSelector"), "tool-memory_save")
        verify(!creator.draft.canCreate)
        press(creator, "grant-readonly")
        verify(creator.draft.canCreate)
        press(creator, "create")
        compare(creator.store.program.requests[0].grantProfileOverride, "readonly")
    }
}
