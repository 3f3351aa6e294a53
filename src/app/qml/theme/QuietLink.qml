import QtQuick
import OltoDrive
import QtQuick.Templates as T

// A text link in the accent colour; dims while pressed.
T.AbstractButton {
    id: link
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    padding: 0
    font: Type.bodyMedium
    Accessible.name: text
    Accessible.role: Accessible.Button

    FocusRing { shown: link.visualFocus; innerRadius: Corner.label }

    contentItem: Text {
        id: label
        text: link.text
        font: link.font
        color: Brand.accent
        opacity: link.pressed ? 0.6 : 1.0
        maximumLineCount: 1
    }
}
