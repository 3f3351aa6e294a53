import QtQuick
import QtQuick.Layouts
import OltoDrive

// The inspector's save as template: the box's tool surface and grant as a
// custom template of the user's own.
ColumnLayout {
    id: section
    required property BoxesHubSession session
    required property string boxName

    spacing: Space.group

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
        text: "Capture \"" + section.boxName
              + "\"’s exact MCP tool surface, isolated CLI shims, and least-privilege grant as a custom template you can spin up anytime."
        textFormat: Text.PlainText
        font: Type.detail
        color: Brand.muted
        wrapMode: Text.Wrap
    }
    Row {
        spacing: Space.related
        MonoMetricPill {
            text: section.session.templateMcpCount + " / " + section.session.store.totalMcpToolCount + " MCP tools"
            tint: Brand.ink
            fill: Brand.surface
            borderColor: Brand.line
        }
        MonoMetricPill {
            text: section.session.templateCliCount !== 0 ? section.session.templateCliCount + " CLI tools" : "0 CLI runtimes"
            tint: section.session.templateCliCount !== 0 ? Brand.ink : Brand.live
            fill: section.session.templateCliCount !== 0 ? Brand.surface : Brand.withOpacity(Brand.live, 0.11)
            borderColor: section.session.templateCliCount !== 0 ? Brand.line : "transparent"
        }
        GrantBadge { visible: section.session.templateGrant !== ""; profile: section.session.templateGrant }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Space.related
        BrandTextField {
            objectName: "templateName"
            Layout.fillWidth: true
            placeholderText: "Template name (e.g. Rust + Postgres Audit, Security Review)"
            text: section.session.templateName
            onTextEdited: section.session.templateName = text
            onAccepted: section.session.saveTemplate()
        }
        BrandTextField {
            objectName: "templateTagline"
            Layout.fillWidth: true
            font: Type.body
            placeholderText: "Short tagline (optional)"
            text: section.session.templateTagline
            onTextEdited: section.session.templateTagline = text
            onAccepted: section.session.saveTemplate()
        }
    }
    Rectangle {
        objectName: "savedNote"
        Layout.fillWidth: true
        visible: section.session.savedTemplateName !== ""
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
                text: "Saved \"" + section.session.savedTemplateName + "\" to your Templates gallery."
                textFormat: Text.PlainText
                font: Type.detailMedium
                color: Brand.ink
                elide: Text.ElideRight
            }
            QuietLink {
                objectName: "viewInTemplates"
                text: "View in Templates →"
                onClicked: Motion.animate(140, function () { section.session.showSavedTemplate() })
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Spinner { visible: section.session.savingTemplate; width: 13; height: 13 }
        BrandButton {
            objectName: "saveTemplateButton"
            primary: true
            text: "Save Template"
            enabled: section.session.canSaveTemplate
            onClicked: section.session.saveTemplate()
        }
    }
}
