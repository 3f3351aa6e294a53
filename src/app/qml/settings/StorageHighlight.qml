import QtQuick
import QtQuick.Layouts
import OltoDrive

// A small cell naming one strength of the drive: symbol, title, detail.
Rectangle {
    id: cell
    property string symbol
    property string title
    property string detail

    implicitHeight: row.implicitHeight + 12
    radius: 6
    color: Brand.paper

    RowLayout {
        id: row
        x: 8
        y: 6
        width: parent.width - 16
        spacing: 6
        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: cell.symbol
            size: 10
            bold: true
            color: Brand.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: cell.title
                textFormat: Text.PlainText
                font: Brand.ql(10.5, Font.DemiBold)
                color: Brand.ink
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: cell.detail
                textFormat: Text.PlainText
                font: Brand.ql(9.5)
                color: Brand.muted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
