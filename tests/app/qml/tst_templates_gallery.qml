import QtQuick
import QtQuick.Layouts
import QtTest
import OltoDrive
import OltoDriveTest

TestCase {
    id: testCase
    name: "TemplatesGalleryView"
    width: 760
    height: 1200
    when: windowShown
    visible: true

    Component { id: storeComponent; StandInStore {} }
    Component { id: galleryComponent; TemplatesGalleryView { width: 740 } }
    // As the boxes sheet holds it: in a column, hidden while another tab shows.
    Component {
        id: tabComponent
        ColumnLayout {
            id: tab
            width: 740
            property alias gallery: tabGallery
            readonly property StandInStore store: StandInStore {}
            TemplatesGalleryView { id: tabGallery; Layout.fillWidth: true; visible: false; store: tab.store }
        }
    }

    function cleanup() { SessionKnobs.reset() }

    // A template as the program prints it: the gallery works out the rest.
    function template(id, extra) {
        return Object.assign({ id: id, name: id, tagline: "", category: "code", builtin: true, grant_profile: "agent",
                               mcp_tools: [], cli_tools: [], starter_files: [] }, extra || {})
    }

    // The store lives as long as the gallery that holds it, as the hub's does.
    function make(storeProperties) {
        const store = storeComponent.createObject(null, storeProperties)
        const gallery = createTemporaryObject(galleryComponent, testCase, { store: store })
        waitForRendering(gallery)
        return gallery
    }
    function labels(gallery) {
        return gallery.store.gallery.categories.map(function (category) { return category.label })
    }

    function test_categories_known_first_then_others_by_key() {
        const gallery = make({ templateRows: [
            template("t-data", { category: "data" }),
            template("t-custom", { builtin: false, category: "review" }),
            template("t-blank", { category: "blank" }),
            template("t-code", { category: "code" }),
            template("t-alpha", { category: "alpha beta" }),
            template("t-memory", { category: "memory" })
        ] })
        compare(labels(gallery), ["All", "Memory", "Code", "Custom", "Alpha Beta", "Blank", "Data"])
        mouseClick(findChild(gallery, "category-custom"))
        compare(gallery.store.gallery.selectedCategory, "custom")
        compare(gallery.store.gallery.count, 1)
        waitForRendering(gallery)
        verify(findChild(gallery, "card-t-custom"))
        verify(!findChild(gallery, "card-t-code"))
    }

    function test_content_states() {
        const gallery = make({})
        compare(labels(gallery), ["All"])
        compare(gallery.contentState, "emptyCategory")
        gallery.store.holdReplies = true
        gallery.store.loadTemplates()
        compare(gallery.contentState, "loading")
        gallery.store.loadFailure = "olto-drive is not installed"
        gallery.store.program.releaseReplies()
        compare(gallery.contentState, "failure")
        waitForRendering(gallery)
        const loads = gallery.store.program.called("fetchBoxTemplates").length
        mouseClick(findChild(gallery, "retry"))
        compare(gallery.store.program.called("fetchBoxTemplates").length, loads + 1)

        gallery.store.loadFailure = ""
        gallery.store.templateRows = [template("one")]
        gallery.store.holdReplies = true
        gallery.store.loadTemplates()
        compare(gallery.contentState, "grid", "a reload keeps the cards")
        gallery.store.loadFailure = "olto-drive is not installed"
        gallery.store.program.releaseReplies()
        compare(gallery.contentState, "grid", "a failure keeps the cards")
        gallery.store.loadFailure = ""
        mouseClick(findChild(gallery, "category-all"))
        gallery.store.templateRows = [template("two", { category: "ops" })]
        mouseClick(findChild(gallery, "category-ops"))
        gallery.store.templateRows = [template("one")]
        compare(gallery.contentState, "emptyCategory", "a vanished category stays chosen")
    }

    function test_card_texts_data() {
        return [
            { tag: "no cli", cli: [], starters: [], cliText: "Zero CLI runtimes", starterText: "" },
            { tag: "four", cli: ["git", "cargo", "rustc", "rg"], starters: ["a", "b", "c"],
              cliText: "CLI: git, cargo, rustc, rg", starterText: "a · b · c" },
            { tag: "five", cli: ["git", "cargo", "rustc", "rg", "uv"], starters: ["a", "b", "c", "d"],
              cliText: "CLI: git, cargo, rustc +2", starterText: "a · b · c +1" }
        ]
    }
    function test_card_texts(data) {
        const gallery = make({ templateRows: [template("t", { cli_tools: data.cli, starter_files: data.starters,
                                                           mcp_tools: ["a", "b", "c"] })] })
        const card = findChild(gallery, "card-t")
        compare(findChild(card, "cliPill").text, data.cliText)
        compare(findChild(card, "cliPill").icon, data.cli.length > 0 ? "terminal" : "sparkles")
        compare(findChild(card, "starterFiles").visible, data.starters.length > 0)
        compare(findChild(card, "starterText").text, data.starterText)
        compare(findChild(card, "mcpPill").text, "3 / 21 MCP")
    }

    function test_a_hidden_gallery_lays_out_once_and_fills_the_column_when_shown() {
        failOnWarning(/polish\(\) loop|called polish\(\) inside updatePolish\(\)/)
        const tab = createTemporaryObject(tabComponent, testCase)
        waitForRendering(tab)
        // The templates arrive while another tab shows.
        tab.store.templateRows = [template("a", { tagline: "A tagline long enough to wrap onto a second line of the card" }),
                               template("b"), template("c")]
        waitForRendering(tab)
        tab.gallery.visible = true
        waitForRendering(tab)
        const first = findChild(tab.gallery, "card-a")
        const second = findChild(tab.gallery, "card-b")
        compare(first.width, (740 - 11) / 2)
        compare(second.x, first.width + 11)
        compare(second.height, first.height, "both cards of a row take the taller height")
    }

    function test_actions_and_busy() {
        const gallery = make({ templateRows: [template("builtin"), template("mine", { builtin: false })] })
        const used = []
        const deleted = []
        gallery.useTemplate.connect(function (t) { used.push(t.id) })
        gallery.requestDeleteTemplate.connect(function (t) { deleted.push(t.id) })
        verify(!findChild(findChild(gallery, "card-builtin"), "delete").visible)
        mouseClick(findChild(findChild(gallery, "card-mine"), "use"))
        mouseClick(findChild(findChild(gallery, "card-mine"), "delete"))
        compare(used, ["mine"])
        compare(deleted, ["mine"])

        SessionKnobs.setBusy("Creating…")
        verify(!findChild(findChild(gallery, "card-mine"), "use").enabled)
        verify(!findChild(findChild(gallery, "card-mine"), "delete").enabled)
    }
}
