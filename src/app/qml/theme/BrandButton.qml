import QtQuick
import OltoDrive
import QtQuick.Templates as T

// The app's button: outlined secondary by default, filled when `primary`.
// Disabled buttons keep their colours at 48 % opacity.
T.Button {
    id: button
    property bool primary: false
    // Set while the label should fill the offered width (rows of equal buttons).
    property bool fillWidth: false

    readonly property bool lit: hovered || pressed
    readonly property color fill: primary ? (lit ? Brand.primaryHover : Brand.primary)
                                          : (lit ? Brand.soft : Brand.surface)
    readonly property color labelColor: primary ? Brand.primaryLabel : Brand.ink
    readonly property color borderColor: primary ? "transparent" : Brand.line

    hoverEnabled: true
    implicitHeight: 27
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    font: Type.bodyMedium
    opacity: enabled ? 1.0 : 0.48
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.labelColor
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Corner.control
        color: button.fill
        border.width: 1
        border.color: button.borderColor
        FocusRing { shown: button.visualFocus }
    }
}
