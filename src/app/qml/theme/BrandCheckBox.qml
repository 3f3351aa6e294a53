import QtQuick
import OltoDrive
import QtQuick.Templates as T

// A checkbox with its label on the right.
T.CheckBox {
    id: box
    implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)
    spacing: Space.related
    padding: 0
    font: Type.body
    opacity: enabled ? 1.0 : 0.48
    Accessible.name: text

    indicator: Rectangle {
        implicitWidth: 14
        implicitHeight: 14
        y: (box.height - height) / 2
        radius: Corner.check
        color: box.checked ? Brand.primary : Brand.surface
        border.width: box.checked ? 0 : 1
        border.color: Brand.line
        FocusRing { shown: box.visualFocus; innerRadius: Corner.check }
        Symbol {
            anchors.centerIn: parent
            visible: box.checked
            name: "checkmark"
            size: 9
            bold: true
            color: Brand.primaryLabel
        }
    }
    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        font: box.font
        color: Brand.ink
        verticalAlignment: Text.AlignVCenter
    }
}
