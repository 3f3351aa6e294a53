import QtQuick
import OltoDrive

// A secret or its mask in a paper box, selectable, wrapping when long.
Rectangle {
    id: box
    property string text

    implicitHeight: content.contentHeight + 16
    radius: Corner.inset
    color: Brand.paper

    TextEdit {
        id: content
        x: 8
        y: 8
        width: parent.width - 16
        text: box.text
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        font: Type.monoDetail
        color: Brand.ink
        selectionColor: Brand.withOpacity(Brand.accent, 0.35)
        selectedTextColor: Brand.ink
    }
}
