import QtQuick
import OltoDrive
import QtQuick.Templates as T

// One candidate operation in the row above the detail: its badge, its file's
// name and the decision taken for it. A row of the session's operations.
T.AbstractButton {
    id: chip
    required property conflictOperation operation
    required property bool selected
    // "keepLocal", "keepAgent" or "edited", and its word.
    required property string decision
    required property string decisionLabel

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 10
    Accessible.name: operation.displayPath
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: Corner.inset
        color: chip.selected ? Brand.soft : Brand.surface
        border.width: chip.selected ? 1.2 : 1
        border.color: chip.selected ? Brand.accent : Brand.line
        FocusRing { shown: chip.visualFocus; innerRadius: Corner.inset }
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: Space.inline
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.operation.badge
                textFormat: Text.PlainText
                font: Type.monoTinyDemiBold
                color: chip.operation.deletion ? Brand.warn : Brand.accent
            }
            Text {
                objectName: "chipName"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.operation.name
                textFormat: Text.PlainText
                font: chip.selected ? Type.monoDetailDemiBold : Type.monoDetail
                color: Brand.ink
                maximumLineCount: 1
            }
            Text {
                objectName: "chipDecision"
                anchors.verticalCenter: parent.verticalCenter
                text: "· " + chip.decisionLabel
                font: Type.captionMedium
                color: chip.decision === "keepLocal" ? Brand.muted : Brand.live
            }
        }
    }
}
