import QtQuick
import OltoDrive

// Where the keyboard is: a ring just outside the control that Tab (or a
// shortcut) gave the focus, in the scheme's accent; a click shows none.
// A child of the control, or of the part of it that it rings.
Rectangle {
    objectName: "focusRing"
    // The control's visualFocus.
    property bool shown: false
    // The radius of what it rings.
    property real innerRadius: Corner.control
    // How far outside it; negative inside, where a list clips its rows.
    property real outset: 3

    anchors.fill: parent
    anchors.margins: -outset
    radius: Math.max(0, innerRadius + outset)
    color: "transparent"
    border.width: 2
    border.color: Brand.accent
    visible: shown
}
