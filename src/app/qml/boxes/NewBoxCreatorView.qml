import QtQuick
import QtQuick.Layouts
import OltoDrive
import QtQuick.Controls.Basic as C

// The panel that creates a box: a template, a name, and optionally its own
// grant, MCP tools, CLI tools and agents. What is chosen, and whether and how
// the create runs, is its draft's; the store runs the create.
Rectangle {
    id: creator

    required property BoxesHubStore store
    property string initialTemplateId
    // The coding agents reported, as the agents model lists them ("id",
    // "name", "detected", "categoryBadge").
    property var agents: []
    signal cancelled()
    signal created()

    property bool showCustomize: false
    readonly property NewBoxDraft draft: NewBoxDraft {
        templates: creator.store.templates
        allMcpTools: creator.store.allMcpTools
        totalMcpToolCount: creator.store.totalMcpToolCount
        busy: CommandSession.busy
        agents: creator.agents
        initialTemplateId: creator.initialTemplateId
        onCreateRequested: request => creator.store.createBox(request)
        onCreated: creator.created()
    }
    Connections {
        target: creator.store
        function onCreateFinished(created: bool) { creator.draft.finishCreate(created) }
    }

    implicitHeight: content.implicitHeight + 28
    radius: Corner.dialog
    color: Brand.surface
    border.width: 1.2
    border.color: Brand.withOpacity(Brand.accent, 0.55)

    ColumnLayout {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: Space.section

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: Space.tight
                Layout.fillWidth: true
                SectionCaption {
                    text: "CREATE ZERO-BLOAT BOX"
                    color: Brand.accent
                    font: Type.capsCaptionWide
                }
                Text {
                    Layout.fillWidth: true
                    text: "Install only the exact MCP tools, CLI runtimes, and grant tier this Box needs."
                    font: Type.detail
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
            spacing: Space.related
            RowLayout {
                Layout.fillWidth: true
                spacing: Space.related
                StepBadge { number: "1" }
                Text { objectName: "stepOneTitle"; text: "Choose a Template"; font: Type.bodyDemiBold; color: Brand.ink }
                Text {
                    objectName: "selectedTagline"
                    visible: creator.draft.hasSelectedTemplate
                    // Only the room the title leaves, right-aligned.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    horizontalAlignment: Text.AlignRight
                    text: creator.draft.selectedTagline
                    textFormat: Text.PlainText
                    font: Type.detail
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
                radius: Corner.control
                color: Brand.paper
                Row {
                    id: noTemplatesRow
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Space.group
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
                        font: Type.detail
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
                        selected: modelData.id === creator.draft.selectedTemplateId
                        totalMcpToolCount: creator.store.totalMcpToolCount
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // Equal flexible columns: a card's own width (the
                        // chosen one's check mark) must not widen its column.
                        Layout.minimumWidth: 10
                        Layout.preferredWidth: 10
                        onClicked: creator.draft.chooseTemplate(modelData.id)
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.related
            RowLayout {
                spacing: Space.related
                StepBadge { number: "2" }
                Text { text: "Name & Activation"; font: Type.bodyDemiBold; color: Brand.ink }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Space.group
                BrandTextField {
                    id: nameField
                    objectName: "name"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 3
                    placeholderText: "Box name (e.g. rust-core, research-q4, client-audit)"
                    font: Type.lead
                    text: creator.draft.name
                    onTextChanged: creator.draft.name = text
                    onAccepted: creator.draft.submit()
                }
                BrandTextField {
                    id: descriptionField
                    objectName: "description"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    placeholderText: "Description (optional)"
                    text: creator.draft.description
                    onTextChanged: creator.draft.description = text
                    onAccepted: creator.draft.submit()
                }
            }
            BrandCheckBox {
                objectName: "activate"
                text: "Switch to this box after creating"
                checked: creator.draft.activate
                onToggled: creator.draft.activate = checked
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.group
            HelpButton {
                objectName: "customizeFold"
                Layout.fillWidth: true
                Accessible.name: "Customize Tools & Agents"
                onClicked: Motion.animate(160, function () { creator.showCustomize = !creator.showCustomize })
                contentItem: Rectangle {
                    implicitHeight: foldRow.implicitHeight + 16
                    radius: Corner.control
                    color: Brand.paper
                    border.width: 1
                    border.color: Brand.line
                    RowLayout {
                        id: foldRow
                        x: 10
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Space.related
                        StepBadge { number: "3" }
                        Text { text: "Customize Tools & Agents"; font: Type.bodyDemiBold; color: Brand.ink }
                        Text { text: "(Optional)"; font: Type.detail; color: Brand.muted }
                        StatusPill {
                            objectName: "customPill"
                            visible: creator.draft.customised
                            text: "Custom"
                            tint: Brand.accent
                            fill: Brand.soft
                        }
                        StatusPill {
                            objectName: "agentsPill"
                            visible: creator.draft.selectedAgentIds.length > 0
                            text: creator.draft.selectedAgentsText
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

            Fold {
                objectName: "customizePanelFold"
                Layout.fillWidth: true
                shown: creator.showCustomize
                Rectangle {
                    objectName: "customizePanel"
                    implicitHeight: customColumn.implicitHeight + 22
                    radius: Corner.card
                    color: Brand.withOpacity(Brand.soft, 0.45)
                    border.width: 1
                    border.color: Brand.line
                    ColumnLayout {
                        id: customColumn
                        x: 11
                        y: 11
                        width: parent.width - 22
                        spacing: Space.section

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Space.inline
                            RowLayout {
                                Layout.fillWidth: true
                                SectionCaption { text: "GRANT PROFILE" }
                                Item { Layout.fillWidth: true }
                                Text {
                                    Layout.maximumWidth: customColumn.width * 0.7
                                    text: creator.draft.grant !== "" ? GrantProfiles.profile(creator.draft.grant).summary
                                                                     : "The template's grant profile is not one this app knows: pick one."
                                    font: Type.caption
                                    color: creator.draft.grant !== "" ? Brand.muted : Brand.warn
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: Space.inline
                                Repeater {
                                    model: GrantProfiles.all
                                    delegate: HelpButton {
                                        id: grantChip
                                        required property var modelData
                                        readonly property bool selected: modelData.raw === creator.draft.grant
                                        objectName: "grant-" + modelData.raw
                                        Accessible.name: modelData.shortTitle
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: 1
                                        onClicked: creator.draft.chooseGrant(modelData.raw)
                                        contentItem: Rectangle {
                                            implicitHeight: grantLabel.implicitHeight + 10
                                            radius: Corner.inset
                                            color: grantChip.selected ? Brand.primary : Brand.surface
                                            border.width: grantChip.selected ? 0 : 1
                                            border.color: Brand.line
                                            Text {
                                                id: grantLabel
                                                anchors.centerIn: parent
                                                text: grantChip.modelData.shortTitle
                                                font: grantChip.selected ? Type.detailDemiBold : Type.detailMedium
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
                            selectedTools: creator.draft.mcpTools
                            showResetButton: creator.draft.hasSelectedTemplate
                            resetToTemplate: () => creator.draft.resetToTemplate()
                            onEdited: tools => creator.draft.editMcpTools(tools)
                        }

                        CliToolsChipEditor {
                            objectName: "cliEditor"
                            Layout.fillWidth: true
                            cliTools: creator.draft.cliTools
                            onEdited: tools => creator.draft.editCliTools(tools)
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Space.related
                            RowLayout {
                                Layout.fillWidth: true
                                SectionCaption { text: "AUTO-CONNECT CODING AGENTS ON CREATION" }
                                Item { Layout.fillWidth: true }
                                PresetLink {
                                    objectName: "selectDetected"
                                    visible: creator.draft.offeredAgents.length > 0
                                    text: creator.draft.everyOfferedSelected ? "Clear" : "Select detected"
                                    onClicked: creator.draft.toggleOfferedAgents()
                                }
                            }
                            FlowLayout {
                                visible: creator.draft.offeredAgents.length > 0
                                Layout.fillWidth: true
                                Layout.preferredHeight: implicitHeight
                                spacing: Space.related
                                lineSpacing: 5
                                Repeater {
                                    model: creator.draft.offeredAgents
                                    delegate: HelpButton {
                                        id: agentChip
                                        required property var modelData
                                        readonly property bool selected: creator.draft.selectedAgentIds.indexOf(modelData.id) !== -1
                                        objectName: "agent-" + modelData.id
                                        Accessible.name: modelData.name
                                        onClicked: creator.draft.toggleAgent(modelData.id)
                                        contentItem: Rectangle {
                                            implicitWidth: agentRow.implicitWidth + 16
                                            implicitHeight: agentRow.implicitHeight + 9
                                            radius: Corner.inset
                                            color: agentChip.selected ? Brand.soft : Brand.surface
                                            border.width: 1
                                            border.color: agentChip.selected ? Brand.withOpacity(Brand.accent, 0.6) : Brand.line
                                            Row {
                                                id: agentRow
                                                anchors.centerIn: parent
                                                spacing: Space.inline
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
                                                    font: agentChip.selected ? Type.detailDemiBold : Type.detail
                                                    color: Brand.ink
                                                    anchors.verticalCenter: parent.verticalCenter
                                                }
                                                Text {
                                                    text: agentChip.modelData.categoryBadge
                                                    font: Type.monoTiny
                                                    color: Brand.muted
                                                    anchors.verticalCenter: parent.verticalCenter
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                            Text {
                                visible: creator.draft.offeredAgents.length === 0
                                Layout.fillWidth: true
                                text: "No coding agents detected yet. You can bind agents anytime in Coding Agents Hub."
                                font: Type.detail
                                color: Brand.muted
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 20
            radius: Corner.card
            color: Brand.soft
            border.width: 1
            border.color: Brand.withOpacity(Brand.accent, 0.4)
            RowLayout {
                id: footerRow
                x: 10
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: Space.section
                Symbol { name: "lock.shield.fill"; size: 12; color: Brand.live; knockout: Brand.soft }
                Text {
                    objectName: "summary"
                    Layout.fillWidth: true
                    text: creator.draft.summary
                    textFormat: Text.PlainText
                    font: Type.monoDetailMedium
                    color: Brand.ink
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                BrandButton {
                    objectName: "create"
                    primary: true
                    text: creator.draft.activate ? "Create & Switch" : "Create Box"
                    enabled: creator.draft.canCreate
                    onClicked: creator.draft.submit()
                }
            }
        }
    }
}
