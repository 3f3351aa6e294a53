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
    radius: Corner.inset
    color: Brand.paper

    RowLayout {
        id: row
        x: 8
        y: 6
        width: parent.width - 16
        spacing: Space.related
        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Space.tight
            name: cell.symbol
            size: 10
            bold: true
            color: Brand.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text {
                Layout.fillWidth: true
                text: cell.title
                textFormat: Text.PlainText
                font: Type.detailDemiBold
                color: Brand.ink
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: cell.detail
                textFormat: Text.PlainText
                font: Type.caption
                color: Brand.muted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
