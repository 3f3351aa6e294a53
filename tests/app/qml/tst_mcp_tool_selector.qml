import QtQuick
import QtTest
import OltoDrive

TestCase {
    id: testCase
    name: "McpToolSelectorView"
    width: 600
    height: 600
    when: windowShown
    visible: true

    Component { id: storeComponent; StandInStore {} }
    Component {
        id: selectorComponent
        McpToolSelectorView {
            width: 580
            onEdited: function (tools) { selectedTools = tools }
        }
    }

    function catalogue(count) {
        const groups = ["read", "memory", "write"]
        const tools = []
        for (let i = 0; i < count; ++i)
            tools.push({ name: "tool_" + (i < 10 ? "0" : "") + i, group: groups[i % 3], description: "" })
        return tools
    }

    function make(tools, selected, extra) {
        const store = storeComponent.createObject(testCase, { toolRows: tools })
        const properties = Object.assign({ store: store, selectedTools: selected }, extra || {})
        const selector = createTemporaryObject(selectorComponent, testCase, properties)
        waitForRendering(selector)
        return selector
    }

    function header(selector) {
        const stripped = findChild(selector, "strippedCount")
        return [findChild(selector, "activeCount").text, stripped.visible ? stripped.text : ""]
    }

    function test_counts_data() {
        const all = catalogue(21).map(function (tool) { return tool.name })
        return [
            { tag: "nothing loaded", tools: [], selected: [], expected: ["0 / 0 active", ""] },
            { tag: "outside names only", tools: [], selected: ["c", "a", "b"], expected: ["3 / 3 active", ""] },
            { tag: "five of 21", tools: catalogue(21), selected: all.slice(0, 5), expected: ["5 / 21 active", "16 stripped"] },
            { tag: "all plus two outside", tools: catalogue(21), selected: all.concat(["x_one", "x_two"]),
              expected: ["23 / 23 active", ""] }
        ]
    }
    function test_counts(data) {
        compare(header(make(data.tools, data.selected)), data.expected)
    }

    function test_empty_catalogue_shows_its_text_and_outside_names_as_ops_chips() {
        const empty = make([], [])
        verify(findChild(empty, "noCatalogue").visible)

        const outside = make([], ["c", "a", "b"])
        verify(!findChild(outside, "noCatalogue").visible)
        const ops = findChild(outside, "group-ops")
        compare(findChild(ops, "groupCount").text, "3/3")
        compare(findChild(ops, "groupSwitch").contentItem.text, "None")
        mouseClick(findChild(outside, "tool-b"))
        compare(outside.selectedTools.sort(), ["a", "c"])
        verify(!findChild(outside, "tool-b"), "a switched-off outside name leaves the chips")
    }

    function test_group_switch_touches_its_group_only() {
        const tools = catalogue(6)
        const selector = make(tools, ["tool_00", "tool_03", "tool_01"])
        const read = findChild(selector, "group-read")
        compare(findChild(read, "groupCount").text, "2/2")
        mouseClick(findChild(read, "groupSwitch"))
        compare(selector.selectedTools, ["tool_01"])
        compare(findChild(read, "groupSwitch").contentItem.text, "All")

        const memory = findChild(selector, "group-memory")
        compare(findChild(memory, "groupSwitch").contentItem.text, "All")
        mouseClick(findChild(memory, "groupSwitch"))
        compare(selector.selectedTools.sort(), ["tool_01", "tool_04"])
    }

    function test_presets_replace_the_selection() {
        const selector = make(catalogue(6), ["tool_05", "outside"])
        // The minimal template's tools; the read-only template's in the read group.
        selector.store.templateRows = [{ id: "blank", name: "Blank", mcp_tools: ["tool_00", "tool_01"] },
                                       { id: "research", name: "Research", grant_profile: "readonly",
                                         mcp_tools: ["tool_00", "tool_01"] }]
        mouseClick(findChild(selector, "minimal5"))
        compare(selector.selectedTools, ["tool_00", "tool_01"])
        mouseClick(findChild(selector, "readOnly6"))
        compare(selector.selectedTools, ["tool_00"])
    }

    function test_reset_link_needs_the_flag_and_an_action() {
        verify(!findChild(make([], [], { showResetButton: true }), "resetToTemplate").visible)
        verify(!findChild(make([], [], { resetToTemplate: function () {} }), "resetToTemplate").visible)
        let reset = 0
        const selector = make(catalogue(3), [], { showResetButton: true, resetDisabled: true,
                                                  resetToTemplate: function () { reset += 1 } })
        const link = findChild(selector, "resetToTemplate")
        verify(link.visible)
        verify(!link.enabled)
        verify(findChild(selector, "minimal5").enabled)
        selector.resetDisabled = false
        mouseClick(link)
        compare(reset, 1)
    }

    function test_tool_help_is_name_and_description() {
        const selector = make([{ name: "workspace_read", group: "read", description: "Reads a file" },
                               { name: "memory_save", group: "memory", description: "" }], [])
        compare(findChild(selector, "tool-workspace_read").help, "workspace_read: Reads a file")
        compare(findChild(selector, "tool-memory_save").help, "memory_save")
    }
}
