import QtQuick
import QtQuick.Layouts
import OltoDrive

// One card of the settings window: its title above a rounded panel whose
// children stack 9 apart, 12 in from its edges (a Rule with inset -11 spans
// the panel inside its border).
ColumnLayout {
    id: card
    property string title
    default property alias content: panel.data

    Layout.fillWidth: true
    spacing: Space.group

    Text {
        text: card.title
        textFormat: Text.PlainText
        font: Type.capsCaptionWide
        color: Brand.muted
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: panel.implicitHeight + 24
        radius: Corner.card
        color: Brand.surface
        border.width: 1
        border.color: Brand.line

        ColumnLayout {
            id: panel
            x: 12
            y: 12
            width: parent.width - 24
            spacing: Space.group
        }
    }
}
