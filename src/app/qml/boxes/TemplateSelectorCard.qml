import QtQuick
import QtQuick.Layouts
import OltoDrive

// One template of the wizard's grid: its icon and name, its MCP and CLI
// counts and its grant profile.
HelpButton {
    id: card

    required property var template
    property bool selected: false
    property int totalMcpToolCount: 21

    readonly property int mcpCount: template.mcp_tools.length
    readonly property int cliCount: template.cli_tools.length

    objectName: "template-" + template.id
    help: template.tagline
    Accessible.name: template.name

    contentItem: Rectangle {
        implicitWidth: cardColumn.implicitWidth + 17
        implicitHeight: cardColumn.implicitHeight + 17
        radius: Corner.card
        color: card.selected ? Brand.soft : Brand.paper
        border.width: card.selected ? 1.4 : 1
        border.color: card.selected ? Brand.accent : Brand.line

        ColumnLayout {
            id: cardColumn
            x: 8.5
            y: 8.5
            width: parent.width - 17
            spacing: Space.inline
            RowLayout {
                Layout.fillWidth: true
                spacing: Space.related
                Symbol {
                    name: card.template.sfSymbol
                    size: 11
                    bold: true
                    color: card.selected ? Brand.accent : Brand.muted
                    knockout: card.selected ? Brand.soft : Brand.paper
                }
                Text {
                    Layout.fillWidth: true
                    text: card.template.name
                    textFormat: Text.PlainText
                    font: Type.bodyDemiBold
                    color: Brand.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Symbol {
                    visible: card.selected
                    name: "checkmark.circle.fill"
                    size: 11
                    color: Brand.accent
                    knockout: Brand.soft
                }
            }
            Row {
                spacing: Space.inline
                Text {
                    objectName: "mcpCount"
                    text: card.mcpCount + "/" + Math.max(card.totalMcpToolCount, card.mcpCount) + " MCP"
                    font: Type.monoCaptionMedium
                    color: Brand.accent
                }
                Text { text: "·"; font: Type.caption; color: Brand.muted }
                Text {
                    objectName: "cliCount"
                    text: card.cliCount >= 1 ? card.cliCount + " CLI" : "Zero CLI"
                    font: Type.monoCaption
                    color: card.cliCount >= 1 ? Brand.muted : Brand.live
                }
            }
            Row {
                spacing: Space.inline
                Text {
                    text: card.template.parsedGrantProfile || card.template.grant_profile
                    textFormat: Text.PlainText
                    font: Type.monoTinyMedium
                    color: card.template.parsedGrantProfile ? Brand.muted : Brand.warn
                }
                Text {
                    visible: !card.template.builtin
                    text: "· custom"
                    font: Type.monoTinyDemiBold
                    color: Brand.accent
                }
            }
        }
    }
}
