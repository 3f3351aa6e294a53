import QtQuick
import QtQuick.Layouts
import OltoDrive

// A label and its value on one row; the value is monospaced and selectable.
RowLayout {
    id: row
    property string label
    property string value

    Layout.fillWidth: true
    spacing: 8

    Text {
        text: row.label
        textFormat: Text.PlainText
        font: Brand.ql(10.5)
        color: Brand.muted
    }
    SelectableLine {
        objectName: "metaValue"
        Layout.fillWidth: true
        horizontalAlignment: TextInput.AlignRight
        fullText: row.value
        font: Brand.qlMono(10.5)
    }
}
