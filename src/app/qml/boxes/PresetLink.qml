import QtQuick
import OltoDrive
import QtQuick.Controls.Basic as C

// A quiet link with a help text.
QuietLink {
    property string help
    hoverEnabled: true
    font: Type.detailMedium
    opacity: enabled ? 1.0 : 0.48
    C.ToolTip.visible: hovered && help !== ""
    C.ToolTip.text: help
    C.ToolTip.delay: 700
}
