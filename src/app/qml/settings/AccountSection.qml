import QtQuick
import QtQuick.Layouts
import OltoDrive

// The account card: who is signed in with "Sign Out", or "Sign In…".
RowLayout {
    id: section
    property var model
    property var account

    readonly property var overview: model && model.overview != null ? model.overview : null
    readonly property var profile: overview && overview.account && overview.account.signed_in
                                   && overview.account.profile != null ? overview.account.profile : null
    readonly property bool busy: CommandSession.busy !== ""

    function present(text) { return !!text }
    function avatarLetter() {
        const source = profile.email != null ? profile.email : profile.display_name
        const first = Formats.firstCharacters(source || "", 1)
        return first === "" ? "Q" : first.toUpperCase()
    }
    function displayName() {
        if (present(profile.display_name))
            return profile.display_name
        if (profile.email != null)
            return profile.email
        return "Quenlatch Account"
    }
    function detailLine() {
        const parts = []
        if (present(profile.email))
            parts.push(profile.email)
        if (present(profile.organization))
            parts.push(profile.organization)
        return parts.join(" · ")
    }

    Layout.fillWidth: true
    spacing: Space.block

    // Signed in.
    Rectangle {
        objectName: "accountAvatar"
        visible: !!section.profile
        implicitWidth: 30
        implicitHeight: 30
        radius: 15
        color: Brand.soft
        Text {
            objectName: "avatarLetter"
            anchors.centerIn: parent
            text: section.profile ? section.avatarLetter() : ""
            textFormat: Text.PlainText
            font: Type.leadDemiBold
            color: Brand.accent
        }
    }
    ColumnLayout {
        visible: !!section.profile
        Layout.fillWidth: true
        spacing: Space.tight
        RowLayout {
            spacing: Space.related
            Text {
                objectName: "accountName"
                text: section.profile ? section.displayName() : ""
                textFormat: Text.PlainText
                font: Type.leadDemiBold
                color: Brand.ink
            }
            StatusPill {
                objectName: "accountRole"
                visible: !!section.profile && section.present(section.profile.role)
                text: section.model.presentation.accountRole
                tint: Brand.green
                fill: Brand.lime
            }
        }
        Text {
            objectName: "accountDetail"
            Layout.fillWidth: true
            text: section.profile ? section.detailLine() : ""
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Text {
            objectName: "accountExpiry"
            visible: !!section.profile && section.present(section.profile.expires_at)
            text: visible ? "Session expires " + Formats.relativeISO8601(section.profile.expires_at) : ""
            textFormat: Text.PlainText
            font: Type.caption
            color: Brand.muted
        }
    }
    BrandButton {
        objectName: "signOut"
        visible: !!section.profile
        Layout.leftMargin: Space.group
        text: "Sign Out"
        enabled: !section.busy
        onClicked: section.account.signOut()
    }

    // Signed out.
    ColumnLayout {
        visible: !section.profile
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
        visible: !section.profile
        Layout.leftMargin: Space.group
        primary: true
        text: "Sign In…"
        enabled: !section.busy
        onClicked: section.account.signIn()
    }
}
