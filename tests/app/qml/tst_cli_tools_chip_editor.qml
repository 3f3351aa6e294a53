import QtQuick
import QtTest
import OltoDrive

TestCase {
    id: testCase
    name: "CliToolsChipEditor"
    width: 500
    height: 300
    when: windowShown
    visible: true

    // The caller's list, written back from every edit as a caller would.
    Component {
        id: editorComponent
        CliToolsChipEditor {
            width: 480
            onEdited: function (tools) { cliTools = tools }
        }
    }

    function child(item, name) { return findChild(item, name) }

    function type(editor, text) {
        const entry = child(editor, "entry")
        entry.text = text
        entry.accepted()
        compare(entry.text, "", "the field empties after every entry")
    }

    function test_entry_splits_at_commas_spaces_and_line_feeds_only_data() {
        return [
            { tag: "comma space runs", typed: "git, cargo  uv", expected: ["git", "cargo", "uv"] },
            { tag: "line feeds", typed: "\ngit\n\nrg\n", expected: ["git", "rg"] },
            { tag: "separators only", typed: ", ,\n ,", expected: [] },
            { tag: "tab stays inside", typed: "git\tcargo", expected: ["git\tcargo"] },
            { tag: "semicolon stays inside", typed: "git;cargo", expected: ["git;cargo"] },
            { tag: "repeat added once", typed: "uv uv,uv", expected: ["uv"] },
            { tag: "case sensitive", typed: "Git git", expected: ["Git", "git"] }
        ]
    }
    function test_entry_splits_at_commas_spaces_and_line_feeds_only(data) {
        const editor = createTemporaryObject(editorComponent, testCase)
        type(editor, data.typed)
        compare(editor.cliTools, data.expected)
    }

    function test_listed_name_is_skipped_and_callers_copies_all_removed() {
        const editor = createTemporaryObject(editorComponent, testCase, { cliTools: ["git", "rg", "git"] })
        type(editor, "git")
        compare(editor.cliTools, ["git", "rg", "git"])
        waitForItemPolished(child(editor, "chips"))
        mouseClick(child(editor, "remove-rg"))
        compare(editor.cliTools, ["git", "git"])
        const remove = findChild(editor, "remove-git")
        mouseClick(remove)
        compare(editor.cliTools, [])
    }

    function test_add_button_follows_the_trimmed_draft() {
        const editor = createTemporaryObject(editorComponent, testCase)
        const add = child(editor, "add")
        verify(!add.enabled)
        child(editor, "entry").text = "  \n"
        verify(!add.enabled)
        child(editor, "entry").text = " cargo "
        verify(add.enabled)
        mouseClick(add)
        compare(editor.cliTools, ["cargo"])
        verify(!add.enabled)
    }

    function test_header_and_quick_add_follow_the_list() {
        const editor = createTemporaryObject(editorComponent, testCase)
        compare(child(editor, "shimCount").text, "0 runtimes · Zero Bloat")
        verify(!child(editor, "clearAll").visible)
        verify(!child(editor, "chips").visible)
        compare(editor.suggestions.slice(0, 7), ["git", "cargo", "rustc", "node", "bun", "uv", "python3"])

        waitForRendering(editor)
        mouseClick(child(editor, "quick-git"))
        compare(editor.cliTools, ["git"])
        compare(child(editor, "shimCount").text, "1 shimmed")
        compare(editor.suggestions.slice(0, 7), ["cargo", "rustc", "node", "bun", "uv", "python3", "go"])

        editor.cliTools = ["git", "cargo", "rustc", "node", "bun", "uv", "python3", "go", "rg", "gh"]
        compare(editor.suggestions, [])
        mouseClick(child(editor, "clearAll"))
        compare(editor.cliTools, [])
    }
}
