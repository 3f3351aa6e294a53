import QtQuick
import QtQuick.Controls.Basic as C
import OltoDrive

// One command-line tool of the doctor report: found and shimmed, or missing.
Rectangle {
    id: chip
    required property boxCliCheck check
    readonly property color tint: check.found ? Brand.live : Brand.warn

    implicitWidth: content.implicitWidth + 15
    implicitHeight: content.implicitHeight + 7
    radius: Corner.inset
    color: Brand.withOpacity(tint, check.found ? 0.11 : 0.12)
    border.width: 1
    border.color: Brand.withOpacity(tint, check.found ? 0.32 : 0.38)

    HoverHandler { id: hover }
    C.ToolTip.visible: hover.hovered
    C.ToolTip.text: check.found ? (check.resolvedPath !== "" ? "Resolved: " + check.resolvedPath : "Found on this computer")
                                : check.tool + " was not found in PATH on this computer"

    Row {
        id: content
        anchors.centerIn: parent
        spacing: Space.inline
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.check.found ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            size: 9.5
            color: chip.tint
            knockout: Brand.surface
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.check.found ? chip.check.tool : chip.check.tool + " not installed on this computer"
            textFormat: Text.PlainText
            font: chip.check.found ? Type.monoDetailMedium : Type.monoCaptionMedium
            color: chip.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.check.found && chip.check.shimmed
            text: "shimmed"
            font: Type.monoTiny
            color: Brand.muted
        }
    }
}
