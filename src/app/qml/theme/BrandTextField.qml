import QtQuick
import OltoDrive
import QtQuick.Controls.Basic as C

// A one-line text field with a rounded border.
C.TextField {
    id: field
    implicitHeight: 26
    leftPadding: 7
    rightPadding: 7
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font: Type.body
    color: Brand.ink
    placeholderTextColor: Brand.muted
    selectionColor: Brand.accent
    selectedTextColor: Brand.surface
    selectByMouse: true
    opacity: enabled ? 1.0 : 0.48
    Accessible.name: placeholderText

    background: Rectangle {
        radius: Corner.field
        color: Brand.surface
        border.width: 1
        border.color: field.activeFocus ? Brand.accent : Brand.line
        FocusRing { shown: field.activeFocus; innerRadius: Corner.field }
    }
}
