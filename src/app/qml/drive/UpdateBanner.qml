import QtQuick
import OltoDrive
import QtQuick.Layouts

// A newer release on offer, with Update and a cross to skip it.
PaddedRow {
    id: banner
    property ReleaseCheck release
    // The offered release's record.
    readonly property var offered: release && release.update ? release.update : ({})

    RowLayout {
        width: parent.width
        spacing: Space.group
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Space.tight
            Text {
                Layout.fillWidth: true
                text: "Olto Drive " + banner.offered.latest + " is available"
                textFormat: Text.PlainText
                font: Type.bodyDemiBold
                color: Brand.ink
                elide: Text.ElideRight
            }
            Text {
                objectName: "updateNotes"
                Layout.fillWidth: true
                text: banner.offered.notes ? banner.offered.notes : "A newer version is ready."
                textFormat: Text.PlainText
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        BrandButton {
            Layout.alignment: Qt.AlignTop
            primary: true
            text: "Update"
            onClicked: banner.release.openUpdate()
        }
        CrossButton {
            Layout.alignment: Qt.AlignTop
            Accessible.name: "Dismiss update " + banner.offered.latest
            onClicked: banner.release.dismissUpdate()
        }
    }
}
