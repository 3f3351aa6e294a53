import QtQuick
import OltoDrive

// One side of a diff row: the line's number and its text on the row's tint.
// A blank line keeps the height of a line; a long one stays one line, and
// the cell is as wide as it needs.
Rectangle {
    id: cell
    // The line's number; "" where the side has no line.
    property string number
    property string lineText
    property color tint: "transparent"

    color: tint
    implicitHeight: textEdit.implicitHeight + 3
    implicitWidth: textEdit.x + textEdit.implicitWidth + 6

    Text {
        x: 6
        y: 1.5
        width: 28
        horizontalAlignment: Text.AlignRight
        text: cell.number
        font: Type.monoCaption
        color: Brand.muted
    }
    TextEdit {
        id: textEdit
        x: 6 + 28 + 6
        y: 1.5
        width: Math.max(cell.width - x - 6, implicitWidth)
        text: cell.lineText === "" ? " " : cell.lineText
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        font: Type.monoDetail
        color: Brand.ink
        selectionColor: Brand.withOpacity(Brand.accent, 0.3)
        selectedTextColor: Brand.ink
    }
}
