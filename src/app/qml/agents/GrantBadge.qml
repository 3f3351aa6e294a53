import QtQuick
import QtQuick.Controls
import OltoDrive

// Names one grant tier: its symbol and word in the tier's colours, its
// summary on hover. `profile` is the tier's command-line word.
Rectangle {
    id: badge
    property string profile: "agent"
    property string summary: ""

    readonly property var look: ({
        "readonly": { symbol: "eye", tint: Brand.live, fill: Brand.withOpacity(Brand.live, 0.12) },
        "memory": { symbol: "shield.lefthalf.filled", tint: Brand.accent, fill: Brand.soft },
        "stage-only": { symbol: "shield.lefthalf.filled", tint: Brand.warn, fill: Brand.withOpacity(Brand.warn, 0.12) },
        "agent": { symbol: "shield.lefthalf.filled", tint: Brand.ink, fill: Brand.soft },
        "owner": { symbol: "key.fill", tint: Brand.warn, fill: Brand.withOpacity(Brand.warn, 0.16) }
    })
    readonly property var tier: look[profile] || look["agent"]

    implicitWidth: row.implicitWidth + 13
    implicitHeight: row.implicitHeight + 5
    radius: 5
    color: tier.fill

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3.5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: badge.tier.symbol
            size: 8.5
            bold: true
            color: badge.tier.tint
            knockout: badge.tier.fill
        }
        Text {
            text: badge.profile
            textFormat: Text.PlainText
            font: Brand.qlMono(9.5, Font.DemiBold)
            color: badge.tier.tint
        }
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && summary !== ""
    ToolTip.text: summary
}
