import QtQuick
import QtQuick.Layouts
import OltoDrive

// The updates card: this version, the state of the release check, and the
// buttons that download an offered release or check now.
RowLayout {
    id: section
    property ReleaseCheck release

    readonly property updateStatus status: release.updateStatus

    Layout.fillWidth: true
    spacing: Space.group

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Space.tight
        Text {
            objectName: "appVersion"
            text: "Olto Drive v" + (section.release ? section.release.appVersion : "")
            font: Type.bodyMedium
            color: Brand.ink
        }
        Text {
            objectName: "updateStatus"
            Layout.fillWidth: true
            text: section.status.line
            textFormat: Text.PlainText
            font: Type.detail
            color: section.status.live ? Brand.live : Brand.muted
            wrapMode: Text.Wrap
        }
    }
    BrandButton {
        objectName: "downloadUpdate"
        visible: section.status.offered
        primary: true
        text: "Download Update"
        onClicked: section.release.openUpdate()
    }
    BrandButton {
        objectName: "checkForUpdates"
        text: "Check for Updates"
        enabled: !!section.release && !section.release.checkingUpdate
        onClicked: section.release.checkForUpdate(true)
    }
}
