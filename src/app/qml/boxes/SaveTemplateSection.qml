import QtQuick
import QtQuick.Layouts
import OltoDrive

// The inspector's save as template: the box's tool surface and grant as a
// custom template of the user's own.
ColumnLayout {
    id: section
    required property var panel
    readonly property var box: panel.box
    readonly property var template: panel.template
    readonly property int mcpCount: box.mcp_tools ? box.mcp_tools.length
                                   : template ? template.mcp_tools.length : panel.draftMcpTools.length
    readonly property int cliCount: box.cli_tools ? box.cli_tools.length
                                   : template ? template.cli_tools.length : panel.draftCliTools.length
    readonly property string grant: box.grant_profile ? (box.resolvedGrantProfile || box.grant_profile)
                                   : template ? (template.parsedGrantProfile || template.grant_profile) : panel.draftGrant
    readonly property bool canSave: panel.templateName.trim() !== "" && !panel.savingTemplate && !panel.busy

    spacing: Space.group

    function submitSaveTemplate() {
        const name = panel.templateName.trim()
        if (name === "" || panel.savingTemplate || panel.busy)
            return
        panel.savingTemplate = true
        const store = panel.store
        panel.store.saveBoxAsTemplate(box.id, name, panel.templateTagline.trim(), function (error, saved) {
            if (error) {
                CommandSession.show(error, true)
            } else {
                panel.savedTemplateJustNow = saved
                store.loadTemplates()
                CommandSession.show("Saved reusable template \"" + name + "\"", false)
            }
            panel.savingTemplate = false
        })
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.related
        SectionCaption {
            text: "SAVE AS REUSABLE TEMPLATE"
            color: Brand.accent
        }
        MonoMetricPill {
            text: "$0 / mo · local"
            tint: Brand.live
            fill: Brand.withOpacity(Brand.live, 0.11)
        }
        Item { Layout.fillWidth: true }
    }
    Text {
        Layout.fillWidth: true
        text: "Capture \"" + section.box.name
              + "\"’s exact MCP tool surface, isolated CLI shims, and least-privilege grant as a custom template you can spin up anytime."
        textFormat: Text.PlainText
        font: Type.detail
        color: Brand.muted
        wrapMode: Text.Wrap
    }
    Row {
        spacing: Space.related
        MonoMetricPill {
            text: section.mcpCount + " / " + section.panel.store.totalMcpToolCount + " MCP tools"
            tint: Brand.ink
            fill: Brand.surface
            borderColor: Brand.line
        }
        MonoMetricPill {
            text: section.cliCount !== 0 ? section.cliCount + " CLI tools" : "0 CLI runtimes"
            tint: section.cliCount !== 0 ? Brand.ink : Brand.live
            fill: section.cliCount !== 0 ? Brand.surface : Brand.withOpacity(Brand.live, 0.11)
            borderColor: section.cliCount !== 0 ? Brand.line : "transparent"
        }
        GrantBadge { visible: section.grant !== ""; profile: section.grant }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Space.related
        BrandTextField {
            objectName: "templateName"
            Layout.fillWidth: true
            placeholderText: "Template name (e.g. Rust + Postgres Audit, Security Review)"
            text: section.panel.templateName
            onTextEdited: section.panel.templateName = text
            onAccepted: section.submitSaveTemplate()
        }
        BrandTextField {
            objectName: "templateTagline"
            Layout.fillWidth: true
            font: Type.body
            placeholderText: "Short tagline (optional)"
            text: section.panel.templateTagline
            onTextEdited: section.panel.templateTagline = text
            onAccepted: section.submitSaveTemplate()
        }
    }
    Rectangle {
        objectName: "savedNote"
        Layout.fillWidth: true
        visible: !!section.panel.savedTemplateJustNow
        implicitHeight: savedRow.implicitHeight + 16
        radius: Corner.control
        color: Brand.withOpacity(Brand.live, 0.1)
        RowLayout {
            id: savedRow
            x: 8
            y: 8
            width: parent.width - 16
            spacing: Space.group
            Symbol { name: "checkmark.circle.fill"; size: 12; color: Brand.live }
            Text {
                Layout.fillWidth: true
                text: section.panel.savedTemplateJustNow
                      ? "Saved \"" + section.panel.savedTemplateJustNow.name + "\" to your Templates gallery." : ""
                textFormat: Text.PlainText
                font: Type.detailMedium
                color: Brand.ink
                elide: Text.ElideRight
            }
            QuietLink {
                text: "View in Templates →"
                onClicked: section.panel.templateSaved()
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Spinner { visible: section.panel.savingTemplate; width: 13; height: 13 }
        BrandButton {
            objectName: "saveTemplateButton"
            primary: true
            text: "Save Template"
            enabled: section.canSave
            onClicked: section.submitSaveTemplate()
        }
    }
}
