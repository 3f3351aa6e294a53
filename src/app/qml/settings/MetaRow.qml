import QtQuick
import QtQuick.Layouts
import OltoDrive

// A label and its value on one row; the value is monospaced and selectable.
RowLayout {
    id: row
    property string label
    property string value

    Layout.fillWidth: true
    spacing: Space.group

    Text {
        text: row.label
        textFormat: Text.PlainText
        font: Type.detail
        color: Brand.muted
    }
    SelectableLine {
        objectName: "metaValue"
        Layout.fillWidth: true
        horizontalAlignment: TextInput.AlignRight
        fullText: row.value
        font: Type.monoDetail
    }
}
