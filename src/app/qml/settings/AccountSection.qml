import QtQuick
import QtQuick.Layouts
import OltoDrive

// The account card: who is signed in with "Sign Out", or "Sign In…".
RowLayout {
    id: section
    property DriveModel model
    property AccountModel account

    readonly property settingsPresentation shown: model.settingsPresentation
    readonly property bool busy: CommandSession.busy !== ""

    Layout.fillWidth: true
    spacing: Space.section

    // Signed in.
    Rectangle {
        objectName: "accountAvatar"
        visible: section.shown.hasProfile
        implicitWidth: 30
        implicitHeight: 30
        radius: height / 2
        color: Brand.soft
        Text {
            objectName: "avatarLetter"
            anchors.centerIn: parent
            text: section.shown.avatarLetter
            textFormat: Text.PlainText
            font: Type.leadDemiBold
            color: Brand.accent
        }
    }
    ColumnLayout {
        visible: section.shown.hasProfile
        Layout.fillWidth: true
        spacing: Space.tight
        RowLayout {
            spacing: Space.related
            Text {
                objectName: "accountName"
                text: section.shown.accountName
                textFormat: Text.PlainText
                font: Type.leadDemiBold
                color: Brand.ink
            }
            StatusPill {
                objectName: "accountRole"
                visible: section.model.presentation.accountRole !== ""
                text: section.model.presentation.accountRole
                tint: Brand.green
                fill: Brand.lime
            }
        }
        Text {
            objectName: "accountDetail"
            Layout.fillWidth: true
            text: section.shown.accountDetail
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Text {
            objectName: "accountExpiry"
            visible: section.shown.accountExpiry !== ""
            text: section.shown.accountExpiry
            textFormat: Text.PlainText
            font: Type.caption
            color: Brand.muted
        }
    }
    BrandButton {
        objectName: "signOut"
        visible: section.shown.hasProfile
        Layout.leftMargin: Space.group
        text: "Sign Out"
        enabled: !section.busy
        onClicked: section.account.signOut()
    }

    // Signed out.
    ColumnLayout {
        visible: !section.shown.hasProfile
        Layout.fillWidth: true
        spacing: Space.tight
        Text {
            text: "Optional Quenlatch Account"
            font: Type.bodyMedium
            color: Brand.ink
        }
        Text {
            Layout.fillWidth: true
            text: "Local encrypted workspaces work completely offline. Sign in to connect Olto Drive Encrypted Cloud and multi-device sync."
            font: Type.detail
            color: Brand.muted
            wrapMode: Text.Wrap
        }
    }
    BrandButton {
        objectName: "signIn"
        visible: !section.shown.hasProfile
        Layout.leftMargin: Space.group
        primary: true
        text: "Sign In…"
        enabled: !section.busy
        onClicked: section.account.signIn()
    }
}
