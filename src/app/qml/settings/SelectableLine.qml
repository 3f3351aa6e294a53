import QtQuick
import OltoDrive

// A value on one line, cut in the middle when too long, that the user can
// still select and copy: the whole text while it has the focus.
TextInput {
    id: line
    property string fullText

    readOnly: true
    selectByMouse: true
    clip: true
    color: Brand.ink
    selectionColor: Brand.withOpacity(Brand.accent, 0.35)
    selectedTextColor: Brand.ink
    text: activeFocus ? fullText : metrics.elidedText

    TextMetrics {
        id: metrics
        font: line.font
        text: line.fullText
        elide: Qt.ElideMiddle
        elideWidth: Math.max(0, line.width)
    }
}
