import QtQuick
import OltoDrive
import QtQuick.Layouts

// Stands in for a sheet whose screen this build does not have yet.
Item {
    id: pending
    property var model
    readonly property string title: "Olto Drive"
    implicitWidth: 480
    implicitHeight: 200

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10
        Text {
            Layout.fillWidth: true
            text: "This screen is not available in this version."
            font: Brand.ql(13, Font.DemiBold)
            color: Brand.ink
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
        BrandButton {
            Layout.alignment: Qt.AlignRight
            text: "Close"
            onClicked: pending.model.activeSheet = ""
        }
    }
}
