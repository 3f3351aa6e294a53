import QtQuick
import QtQuick.Layouts
import OltoDrive

// The My Boxes tab without boxes: why the list is empty (the load's failure
// when there was one) and the way to a first box.
Rectangle {
    id: card
    property string message
    signal browse()
    signal create()

    implicitHeight: column.implicitHeight + 32
    radius: Corner.listCard
    color: Brand.surface
    border.width: 1
    border.color: Brand.line

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: Space.group
        Text {
            text: "No boxes registered yet"
            font: Type.leadDemiBold
            color: Brand.ink
        }
        Text {
            objectName: "emptyMessage"
            Layout.fillWidth: true
            text: card.message !== "" ? card.message
                  : "Create your first zero-bloat encrypted box from a template to isolate projects, MCP tools, CLI shims, and mount paths."
            textFormat: Text.PlainText
            font: Type.body
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        Row {
            Layout.topMargin: Space.tight
            spacing: Space.group
            BrandButton { objectName: "browseTemplates"; text: "Browse Templates"; onClicked: card.browse() }
            BrandButton { objectName: "createFirstBox"; text: "Create First Box"; primary: true; onClicked: card.create() }
        }
    }
}
