import QtQuick
import QtQuick.Layouts
import OltoDrive

// The updates card: this version, the state of the release check, and the
// buttons that download an offered release or check now.
RowLayout {
    id: section
    property var release

    readonly property string host: release ? release.releaseHost : ""
    readonly property var offered: release && release.update ? release.update : null

    function statusLine() {
        if (release.checkingUpdate)
            return { text: "Checking " + host + "…", live: false }
        if (offered)
            return { text: "Version " + offered.latest + " is available on " + host + ".", live: true }
        if (release.updateCheckMessage)
            return { text: release.updateCheckMessage, live: false }
        return { text: "Checks " + host + " automatically once a day.", live: false }
    }

    Layout.fillWidth: true
    spacing: Space.group

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Space.tight
        readonly property var status: section.release ? section.statusLine() : ({ text: "", live: false })
        Text {
            objectName: "appVersion"
            text: "Olto Drive v" + (section.release ? section.release.appVersion : "")
            font: Type.bodyMedium
            color: Brand.ink
        }
        Text {
            objectName: "updateStatus"
            Layout.fillWidth: true
            text: parent.status.text
            textFormat: Text.PlainText
            font: Type.detail
            color: parent.status.live ? Brand.live : Brand.muted
            wrapMode: Text.Wrap
        }
    }
    BrandButton {
        objectName: "downloadUpdate"
        visible: !!section.offered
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
