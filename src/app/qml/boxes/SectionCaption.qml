import QtQuick
import OltoDrive

// The small spaced capitals that head a section of the boxes screens.
Text {
    textFormat: Text.PlainText
    font: Type.capsCaption
    color: Brand.muted
}
