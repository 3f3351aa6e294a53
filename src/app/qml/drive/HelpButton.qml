import QtQuick
import OltoDrive
import QtQuick.Templates as T

// A plain button (no face of its own) whose content is its label, with a help text.
T.AbstractButton {
    id: plain
    property string help
    hoverEnabled: true
    padding: 0
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    Accessible.role: Accessible.Button
    T.ToolTip.visible: hovered && help !== ""
    T.ToolTip.text: help
    T.ToolTip.delay: 700
    FocusRing { shown: plain.visualFocus; innerRadius: Corner.label }
}
