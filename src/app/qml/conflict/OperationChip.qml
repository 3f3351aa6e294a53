import QtQuick
import OltoDrive
import QtQuick.Templates as T
import "ConflictText.js" as ConflictText

// One candidate operation in the row above the detail: its badge, its file's
// name and the decision taken for it.
T.AbstractButton {
    id: chip
    property var op: ({})
    property bool selected: false
    property string decision: "keepAgent"

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 10
    Accessible.name: op.displayPath || ""
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: 6
        color: chip.selected ? Brand.soft : Brand.surface
        border.width: chip.selected ? 1.2 : 1
        border.color: chip.selected ? Brand.accent : Brand.line
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.op.badge || ""
                textFormat: Text.PlainText
                font: Brand.qlMono(9, Font.DemiBold)
                color: chip.op.kind === "delete" ? Brand.warn : Brand.accent
            }
            Text {
                objectName: "chipName"
                anchors.verticalCenter: parent.verticalCenter
                text: ConflictText.lastComponent(chip.op.displayPath || "")
                textFormat: Text.PlainText
                font: Brand.qlMono(10.5, chip.selected ? Font.DemiBold : Font.Normal)
                color: Brand.ink
                maximumLineCount: 1
            }
            Text {
                objectName: "chipDecision"
                anchors.verticalCenter: parent.verticalCenter
                text: "· " + ConflictText.label(chip.decision)
                font: Brand.ql(9.5, Font.Medium)
                color: chip.decision === "keepLocal" ? Brand.muted : Brand.live
            }
        }
    }
}
