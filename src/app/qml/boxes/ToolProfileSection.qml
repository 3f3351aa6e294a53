pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// The inspector's tool profile: grant profile, MCP tools and command-line
// tools as drafts, saved to the box or reset to its template. Saving and
// resetting share one flag, so one runs at a time.
ColumnLayout {
    id: section
    required property var panel
    readonly property var box: panel.box
    readonly property int catalogueTotal: Math.max(panel.store.totalMcpToolCount, panel.draftMcpTools.length)
    readonly property bool canSave: !panel.savingTools && panel.draftMcpTools.length > 0 && !panel.busy
                                    && panel.draftGrant !== ""

    spacing: Space.section

    function saveToolProfile() {
        if (panel.savingTools || !canSave)
            return
        panel.savingTools = true
        const mcp = panel.store.orderedMcpTools(panel.draftMcpTools)
        const cli = panel.draftCliTools.slice()
        const grant = panel.draftGrant
        const name = box.name
        const boxId = box.id
        const model = panel.model
        const store = panel.store
        const boxes = panel.boxes
        store.updateBoxTools(boxId, mcp, cli, grant, function (error) {
            if (error) {
                CommandSession.show(error, true)
            } else {
                CommandSession.show("Updated tool profile for " + name + " (" + mcp.length + " MCP · " + cli.length
                                    + " CLI · " + grant + ")", false)
                boxes.loadBoxes()
                model.refresh()
                store.runDoctor(boxId)
            }
            panel.savingTools = false
        })
    }

    function resetToolsToTemplate() {
        if (panel.savingTools)
            return
        panel.savingTools = true
        const name = box.name
        const boxId = box.id
        const model = panel.model
        const store = panel.store
        const boxes = panel.boxes
        store.resetBoxToolsToTemplate(boxId, function (error, updated) {
            if (error) {
                CommandSession.show(error, true)
                panel.savingTools = false
                return
            }
            if (updated) {
                if (updated.mcp_tools)
                    panel.draftMcpTools = updated.mcp_tools
                if (updated.cli_tools)
                    panel.draftCliTools = updated.cli_tools
                if (updated.resolvedGrantProfile)
                    panel.draftGrant = updated.resolvedGrantProfile
            } else if (panel.template) {
                panel.draftMcpTools = panel.template.mcp_tools
                panel.draftCliTools = panel.template.cli_tools
                panel.draftGrant = panel.template.parsedGrantProfile || ""
            }
            CommandSession.show("Reset \"" + name + "\" to its template defaults", false)
            boxes.loadBoxes()
            model.refresh()
            store.runDoctor(boxId)
            panel.savingTools = false
        })
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Space.inline
        RowLayout {
            Layout.fillWidth: true
            SectionCaption {
                text: "LEAST-PRIVILEGE GRANT PROFILE"
                color: Brand.muted
            }
            Item { Layout.fillWidth: true }
            Text {
                Layout.maximumWidth: section.width * 0.55
                text: section.panel.draftGrant !== "" ? GrantProfiles.profile(section.panel.draftGrant).summary
                                                      : "The box names a grant profile this app does not know: pick one"
                font: Type.caption
                color: section.panel.draftGrant !== "" ? Brand.muted : Brand.warn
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
                    readonly property bool selected: modelData.raw === section.panel.draftGrant
                    objectName: "grant-" + modelData.raw
                    Accessible.name: modelData.shortTitle
                    help: modelData.summary
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: section.panel.draftGrant = modelData.raw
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
        store: section.panel.store
        selectedTools: section.panel.draftMcpTools
        showResetButton: true
        resetDisabled: section.panel.savingTools || section.panel.busy
        resetToTemplate: section.resetToolsToTemplate
        onEdited: tools => section.panel.draftMcpTools = tools
    }
    CliToolsChipEditor {
        Layout.fillWidth: true
        cliTools: section.panel.draftCliTools
        onEdited: tools => section.panel.draftCliTools = tools
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.withOpacity(Brand.line, 0.7) }
    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        Text {
            objectName: "toolSummary"
            text: section.panel.draftMcpTools.length + "/" + section.catalogueTotal + " MCP · "
                  + section.panel.draftCliTools.length + " CLI · grant: " + (section.panel.draftGrant || "unknown")
            font: Type.monoDetail
            color: Brand.muted
        }
        Item { Layout.fillWidth: true }
        Spinner { visible: section.panel.savingTools; width: 13; height: 13 }
        BrandButton {
            objectName: "saveToolProfile"
            primary: true
            text: "Save Tool Profile"
            enabled: section.canSave
            onClicked: section.saveToolProfile()
        }
    }
}
