import QtQuick
import QtQuick.Layouts
import OltoDrive
import QtQuick.Controls.Basic as C
import "NewBox.js" as NewBox
import "ToolSelection.js" as ToolSelection

// The panel that creates a box: a template, a name, and optionally its own
// grant, MCP tools, CLI tools and agents. Choosing a template copies its
// tool profile into the editable copies; they are sent only when the user
// changed one of them since.
Rectangle {
    id: creator

    // `busy` only; the hub's store runs the create.
    required property var model
    required property var store
    property string initialTemplateId
    // The coding agents reported, as the agents model lists them ("id",
    // "name", "detected", "categoryBadge").
    property var agents: []
    signal cancelled()
    signal created()

    property string selectedTemplateId
    property alias boxName: nameField.text
    property alias boxDescription: descriptionField.text
    property bool activateAfterCreate: true
    property bool showCustomize: false
    property bool hasCustomizedTools: false
    // A profile word; empty for a template's profile this app does not know.
    property string customGrant: "agent"
    property var customMcpTools: []
    property var customCliTools: []
    property var selectedAgentIds: []
    property bool initialized: false

    readonly property var selectedTemplate: store.templateFor(selectedTemplateId)
    readonly property var offeredAgents: NewBox.offeredAgents(agents)
    // Every offered chip is checked; chips are the offered agents only.
    readonly property bool everyOfferedSelected: selectedAgentIds.length === offeredAgents.length
    // The template's profile word, also one this app does not know.
    readonly property string templateGrant: selectedTemplate ? (selectedTemplate.parsedGrantProfile
                                                                || selectedTemplate.grant_profile) : "agent"
    readonly property int effectiveMcpCount: hasCustomizedTools ? customMcpTools.length
                                            : selectedTemplate ? selectedTemplate.mcp_tools.length
                                            : store.totalMcpToolCount
    readonly property string summary: NewBox.summaryLine(
        effectiveMcpCount, store.totalMcpToolCount,
        hasCustomizedTools ? customCliTools.length : selectedTemplate ? selectedTemplate.cli_tools.length : 0,
        hasCustomizedTools && customGrant !== "" ? customGrant : templateGrant,
        selectedAgentIds.length)
    // What Return in the fields needs: a name, no running action and a
    // profile word to send. An empty tool list is the program's to refuse,
    // with its reason as the notice.
    readonly property bool canSubmit: boxName.trim() !== "" && model.busy === ""
                                      && !(hasCustomizedTools && customGrant === "")
    readonly property bool canCreate: canSubmit && !(hasCustomizedTools && customMcpTools.length === 0)

    function applyTemplateDefaults(t) {
        customGrant = t.parsedGrantProfile || ""
        customMcpTools = t.mcp_tools.slice()
        customCliTools = t.cli_tools.slice()
    }
    function chooseTemplate(t) {
        selectedTemplateId = t.id
        applyTemplateDefaults(t)
        hasCustomizedTools = false
    }
    // A template the wizard picks by itself never overwrites what the user
    // customised before the list arrived.
    function seedWith(t) {
        selectedTemplateId = t.id
        if (!hasCustomizedTools)
            applyTemplateDefaults(t)
        initialized = true
    }
    function seedInitialTemplate() {
        const initial = store.templateFor(initialTemplateId)
        if (initial) {
            seedWith(initial)
            return
        }
        if (initialized || store.templates.length === 0)
            return
        seedWith(NewBox.defaultTemplate(store.templates))
    }
    function customise(change) {
        change()
        hasCustomizedTools = true
    }
    function resetToTemplate() {
        if (selectedTemplate)
            chooseTemplate(selectedTemplate)
    }
    function toggleOfferedAgents() {
        selectedAgentIds = everyOfferedSelected ? [] : offeredAgents.map(function (agent) { return agent.id })
    }
    function submit() {
        if (!canSubmit)
            return
        const request = {
            name: boxName.trim(),
            description: boxDescription,
            agents: selectedAgentIds.slice().sort(),
            activate: activateAfterCreate
        }
        if (selectedTemplateId !== "")
            request.templateId = selectedTemplateId
        if (hasCustomizedTools) {
            request.mcpToolsOverride = store.orderedMcpTools(customMcpTools)
            request.cliToolsOverride = customCliTools.slice()
            request.grantProfileOverride = customGrant
        }
        store.createBox(request, function (ok) {
            if (ok)
                creator.created()
        })
    }

    property bool appeared: false
    Component.onCompleted: {
        seedInitialTemplate()
        appeared = true
    }
    onInitialTemplateIdChanged: {
        if (!appeared)
            return
        const t = store.templateFor(initialTemplateId)
        if (t)
            chooseTemplate(t)
    }
    Connections {
        target: creator.store
        function onTemplatesChanged() {
            if (creator.selectedTemplateId === "")
                creator.seedInitialTemplate()
        }
    }

    implicitHeight: content.implicitHeight + 28
    radius: 10
    color: Brand.surface
    border.width: 1.2
    border.color: Brand.withOpacity(Brand.accent, 0.55)

    ColumnLayout {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                SectionCaption {
                    text: "CREATE ZERO-BLOAT BOX"
                    color: Brand.accent
                    font.letterSpacing: 0.8
                }
                Text {
                    Layout.fillWidth: true
                    text: "Install only the exact MCP tools, CLI runtimes, and grant tier this Box needs."
                    font: Brand.ql(11)
                    color: Brand.muted
                    wrapMode: Text.Wrap
                }
            }
            BrandButton {
                objectName: "cancel"
                text: "Cancel"
                onClicked: creator.cancelled()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 7
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                StepBadge { number: "1" }
                Text { objectName: "stepOneTitle"; text: "Choose a Template"; font: Brand.ql(12, Font.DemiBold); color: Brand.ink }
                Text {
                    objectName: "selectedTagline"
                    visible: !!creator.selectedTemplate
                    // Only the room the title leaves, right-aligned.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    horizontalAlignment: Text.AlignRight
                    text: creator.selectedTemplate ? creator.selectedTemplate.tagline : ""
                    textFormat: Text.PlainText
                    font: Brand.ql(10.5)
                    color: Brand.muted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Rectangle {
                objectName: "noTemplates"
                visible: creator.store.templates.length === 0
                Layout.fillWidth: true
                implicitHeight: noTemplatesRow.implicitHeight + 20
                radius: 7
                color: Brand.paper
                Row {
                    id: noTemplatesRow
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Spinner {
                        width: 14
                        height: 14
                        visible: creator.store.templatesLoading
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "noTemplatesText"
                        text: creator.store.templatesLoading ? "Loading templates…"
                                                             : "No templates loaded — box will be created with standard defaults."
                        font: Brand.ql(11)
                        color: Brand.muted
                    }
                }
            }
            GridLayout {
                id: templateGrid
                visible: creator.store.templates.length > 0
                Layout.fillWidth: true
                columns: 3
                columnSpacing: 8
                rowSpacing: 8
                Repeater {
                    model: creator.store.templates
                    delegate: TemplateSelectorCard {
                        required property var modelData
                        template: modelData
                        selected: modelData.id === creator.selectedTemplateId
                        totalMcpToolCount: creator.store.totalMcpToolCount
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // Equal flexible columns: a card's own width (the
                        // chosen one's check mark) must not widen its column.
                        Layout.minimumWidth: 10
                        Layout.preferredWidth: 10
                        onClicked: creator.chooseTemplate(modelData)
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 7
            RowLayout {
                spacing: 6
                StepBadge { number: "2" }
                Text { text: "Name & Activation"; font: Brand.ql(12, Font.DemiBold); color: Brand.ink }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                BrandTextField {
                    id: nameField
                    objectName: "name"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 3
                    placeholderText: "Box name (e.g. rust-core, research-q4, client-audit)"
                    font: Brand.ql(12.5)
                    onAccepted: creator.submit()
                }
                BrandTextField {
                    id: descriptionField
                    objectName: "description"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    placeholderText: "Description (optional)"
                    onAccepted: creator.submit()
                }
            }
            BrandCheckBox {
                objectName: "activate"
                text: "Switch to this box after creating"
                checked: creator.activateAfterCreate
                onToggled: creator.activateAfterCreate = checked
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            HelpButton {
                objectName: "customizeFold"
                Layout.fillWidth: true
                Accessible.name: "Customize Tools & Agents"
                onClicked: creator.showCustomize = !creator.showCustomize
                contentItem: Rectangle {
                    implicitHeight: foldRow.implicitHeight + 16
                    radius: 7
                    color: Brand.paper
                    border.width: 1
                    border.color: Brand.line
                    RowLayout {
                        id: foldRow
                        x: 10
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 7
                        StepBadge { number: "3" }
                        Text { text: "Customize Tools & Agents"; font: Brand.ql(12, Font.DemiBold); color: Brand.ink }
                        Text { text: "(Optional)"; font: Brand.ql(10.5); color: Brand.muted }
                        StatusPill {
                            objectName: "customPill"
                            visible: creator.hasCustomizedTools
                            text: "Custom"
                            tint: Brand.accent
                            fill: Brand.soft
                        }
                        StatusPill {
                            objectName: "agentsPill"
                            visible: creator.selectedAgentIds.length > 0
                            text: NewBox.plural(creator.selectedAgentIds.length, "agent")
                            tint: Brand.live
                            fill: Brand.withOpacity(Brand.live, 0.12)
                        }
                        Item { Layout.fillWidth: true }
                        Symbol {
                            name: creator.showCustomize ? "chevron.up" : "chevron.down"
                            size: 10
                            bold: true
                            color: Brand.muted
                        }
                    }
                }
            }

            Rectangle {
                objectName: "customizePanel"
                visible: creator.showCustomize
                Layout.fillWidth: true
                implicitHeight: customColumn.implicitHeight + 22
                radius: 8
                color: Brand.withOpacity(Brand.soft, 0.45)
                border.width: 1
                border.color: Brand.line
                ColumnLayout {
                    id: customColumn
                    x: 11
                    y: 11
                    width: parent.width - 22
                    spacing: 11

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 5
                        RowLayout {
                            Layout.fillWidth: true
                            SectionCaption { text: "GRANT PROFILE" }
                            Item { Layout.fillWidth: true }
                            Text {
                                Layout.maximumWidth: customColumn.width * 0.7
                                text: creator.customGrant !== "" ? GrantProfiles.profile(creator.customGrant).summary
                                                                 : "The template's grant profile is not one this app knows: pick one."
                                font: Brand.ql(10)
                                color: creator.customGrant !== "" ? Brand.muted : Brand.warn
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 5
                            Repeater {
                                model: GrantProfiles.all
                                delegate: HelpButton {
                                    id: grantChip
                                    required property var modelData
                                    readonly property bool selected: modelData.raw === creator.customGrant
                                    objectName: "grant-" + modelData.raw
                                    Accessible.name: modelData.shortTitle
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    onClicked: creator.customise(function () { creator.customGrant = modelData.raw })
                                    contentItem: Rectangle {
                                        implicitHeight: grantLabel.implicitHeight + 10
                                        radius: 6
                                        color: grantChip.selected ? Brand.primary : Brand.surface
                                        border.width: grantChip.selected ? 0 : 1
                                        border.color: Brand.line
                                        Text {
                                            id: grantLabel
                                            anchors.centerIn: parent
                                            text: grantChip.modelData.shortTitle
                                            font: Brand.ql(11, grantChip.selected ? Font.DemiBold : Font.Medium)
                                            color: grantChip.selected ? Brand.primaryLabel : Brand.ink
                                        }
                                    }
                                }
                            }
                        }
                    }

                    McpToolSelectorView {
                        objectName: "toolSelector"
                        Layout.fillWidth: true
                        store: creator.store
                        selectedTools: creator.customMcpTools
                        showResetButton: !!creator.selectedTemplate
                        resetToTemplate: creator.resetToTemplate
                        onEdited: function (tools) { creator.customise(function () { creator.customMcpTools = tools }) }
                    }

                    CliToolsChipEditor {
                        objectName: "cliEditor"
                        Layout.fillWidth: true
                        cliTools: creator.customCliTools
                        onEdited: function (tools) { creator.customise(function () { creator.customCliTools = tools }) }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            SectionCaption { text: "AUTO-CONNECT CODING AGENTS ON CREATION" }
                            Item { Layout.fillWidth: true }
                            PresetLink {
                                objectName: "selectDetected"
                                visible: creator.offeredAgents.length > 0
                                text: creator.everyOfferedSelected ? "Clear" : "Select detected"
                                onClicked: creator.toggleOfferedAgents()
                            }
                        }
                        FlowLayout {
                            visible: creator.offeredAgents.length > 0
                            Layout.fillWidth: true
                            Layout.preferredHeight: implicitHeight
                            spacing: 6
                            lineSpacing: 5
                            Repeater {
                                model: creator.offeredAgents
                                delegate: HelpButton {
                                    id: agentChip
                                    required property var modelData
                                    readonly property bool selected: creator.selectedAgentIds.indexOf(modelData.id) !== -1
                                    objectName: "agent-" + modelData.id
                                    Accessible.name: modelData.name
                                    onClicked: creator.selectedAgentIds = ToolSelection.toggled(creator.selectedAgentIds, modelData.id)
                                    contentItem: Rectangle {
                                        implicitWidth: agentRow.implicitWidth + 16
                                        implicitHeight: agentRow.implicitHeight + 9
                                        radius: 6
                                        color: agentChip.selected ? Brand.soft : Brand.surface
                                        border.width: 1
                                        border.color: agentChip.selected ? Brand.withOpacity(Brand.accent, 0.6) : Brand.line
                                        Row {
                                            id: agentRow
                                            anchors.centerIn: parent
                                            spacing: 5
                                            Symbol {
                                                name: agentChip.selected ? "checkmark.square.fill" : "square"
                                                size: 11
                                                color: agentChip.selected ? Brand.accent : Brand.muted
                                                knockout: Brand.soft
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                            Text {
                                                text: agentChip.modelData.name
                                                textFormat: Text.PlainText
                                                font: Brand.ql(11, agentChip.selected ? Font.DemiBold : Font.Normal)
                                                color: Brand.ink
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                            Text {
                                                text: agentChip.modelData.categoryBadge
                                                font: Brand.qlMono(8.5)
                                                color: Brand.muted
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        Text {
                            visible: creator.offeredAgents.length === 0
                            Layout.fillWidth: true
                            text: "No coding agents detected yet. You can bind agents anytime in Coding Agents Hub."
                            font: Brand.ql(10.5)
                            color: Brand.muted
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 20
            radius: 8
            color: Brand.soft
            border.width: 1
            border.color: Brand.withOpacity(Brand.accent, 0.4)
            RowLayout {
                id: footerRow
                x: 10
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Symbol { name: "lock.shield.fill"; size: 12; color: Brand.live; knockout: Brand.soft }
                Text {
                    objectName: "summary"
                    Layout.fillWidth: true
                    text: creator.summary
                    textFormat: Text.PlainText
                    font: Brand.qlMono(10.5, Font.Medium)
                    color: Brand.ink
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                BrandButton {
                    objectName: "create"
                    primary: true
                    text: creator.activateAfterCreate ? "Create & Switch" : "Create Box"
                    enabled: creator.canCreate
                    onClicked: creator.submit()
                }
            }
        }
    }
}
