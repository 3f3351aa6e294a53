import QtQuick
import OltoDrive

// Carries the boxes hub store's names for the boxes screens under test: the
// lists as set, the presets as given, the catalogue grouped by its groups in
// order of appearance with unknown selected names last under "ops"; records
// the create requests and answers each with `createSucceeds`. The gallery is
// the app's own, showing the templates given (the program's member names).
QtObject {
    property var model: null
    property var templates: []
    property var allMcpTools: []
    property bool templatesLoading: false
    property string templatesError
    readonly property int totalMcpToolCount: allMcpTools.length > 0 ? allMcpTools.length : 21
    readonly property TemplateGallery gallery: TemplateGallery {}
    function showGallery() {
        if (!gallery.showJson(JSON.stringify(templates), totalMcpToolCount))
            console.warn("StandInStore: a template map does not read")
    }
    onTemplatesChanged: showGallery()
    onTotalMcpToolCountChanged: showGallery()
    Component.onCompleted: showGallery()
    property var minimal: []
    property var readOnly: []
    property var doctorReports: ({})
    property var doctorLoadingIds: []
    property var doctorErrors: ({})
    property var requests: []
    property bool createSucceeds: true

    property var calls: []
    function record(name, argument) { calls = calls.concat([{ name: name, argument: argument }]) }

    function templateFor(id) {
        if (!id)
            return null
        return templates.find(function (entry) { return entry.id === id }) || null
    }
    function minimal5Preset() { return minimal }
    function readOnly6Preset() { return readOnly }
    function loadTemplates() { record("loadTemplates") }
    function knownNames() { return allMcpTools.map(function (tool) { return tool.name }) }
    function groupedMcpTools(extraNames) {
        const known = knownNames()
        const tools = allMcpTools.concat(extraNames.filter(function (name) { return known.indexOf(name) === -1 })
                                                   .sort()
                                                   .map(function (name) { return { name: name, group: "ops", description: "" } }))
        const groups = []
        tools.forEach(function (tool) {
            let group = groups.find(function (entry) { return entry.key === tool.group })
            if (!group) {
                group = { key: tool.group, label: tool.group.charAt(0).toUpperCase() + tool.group.slice(1), tools: [] }
                groups.push(group)
            }
            group.tools.push(tool)
        })
        return groups
    }
    function orderedMcpTools(selection) {
        const known = knownNames()
        return known.filter(function (name) { return selection.indexOf(name) !== -1 })
                    .concat(selection.filter(function (name) { return known.indexOf(name) === -1 }).sort())
    }
    function runDoctor(id) { record("runDoctor", id) }
    function forgetTemplate(id) { templates = templates.filter(function (entry) { return entry.id !== id }) }
    function deleteCustomTemplate(id, done) { record("deleteCustomTemplate", id); done("") }
    function updateBoxTools(id, mcp, cli, grant, done) { record("updateBoxTools", [id, mcp, cli, grant]); done("", null) }
    function resetBoxToolsToTemplate(id, done) { record("resetBoxToolsToTemplate", id); done("", null) }
    function saveBoxAsTemplate(id, name, tagline, done) { record("saveBoxAsTemplate", [id, name, tagline]); done("", null) }
    function createBox(request, done) {
        requests = requests.concat([request])
        done(createSucceeds)
    }
}
