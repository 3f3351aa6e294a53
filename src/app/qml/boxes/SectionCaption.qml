import QtQuick
import OltoDrive

// The small spaced capitals that head a section of the boxes screens.
Text {
    property real size: 9.5
    textFormat: Text.PlainText
    font.family: Brand.monoFamily
    font.pixelSize: Math.round(size)
    font.weight: Font.DemiBold
    font.letterSpacing: 0.7
    color: Brand.muted
}
