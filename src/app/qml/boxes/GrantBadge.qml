import QtQuick
import OltoDrive
import QtQuick.Controls.Basic as C

// A grant profile's word with its icon, coloured by how much it allows. A
// word this app does not know shows as it is, in the warning colour.
Rectangle {
    id: badge

    // One of the five profile words, or any other word read from a record.
    property string profile
    readonly property var known: GrantProfiles.profile(profile)
    readonly property color tint: profile === "readonly" ? Brand.live
                                 : profile === "memory" ? Brand.accent
                                 : profile === "agent" ? Brand.ink : Brand.warn

    implicitWidth: content.implicitWidth + 13
    implicitHeight: content.implicitHeight + 5
    radius: Corner.field
    color: profile === "readonly" ? Brand.withOpacity(Brand.live, 0.12)
         : profile === "stage-only" ? Brand.withOpacity(Brand.warn, 0.12)
         : profile === "owner" || !known.raw ? Brand.withOpacity(Brand.warn, 0.16) : Brand.soft

    HoverHandler { id: hover }
    C.ToolTip.visible: hover.hovered
    C.ToolTip.text: known.raw ? known.summary : "A grant profile this app does not know"
    C.ToolTip.delay: 700

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 3.5
        Symbol {
            name: badge.profile === "readonly" ? "eye" : badge.profile === "owner" ? "key.fill" : "shield.lefthalf.filled"
            size: 8.5
            bold: true
            color: badge.tint
            knockout: badge.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: badge.profile
            textFormat: Text.PlainText
            font: Type.monoCaptionDemiBold
            color: badge.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
