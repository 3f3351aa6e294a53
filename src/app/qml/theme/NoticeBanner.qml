import QtQuick
import OltoDrive

// The outcome of the last action, with a mark telling success from failure
// and a cross to dismiss it. Takes no space while there is no notice.
Item {
    id: banner
    readonly property bool shown: CommandSession.notice !== ""
    readonly property bool isError: CommandSession.noticeIsError
    readonly property color tint: isError ? Brand.warn : Brand.live

    visible: shown
    implicitHeight: shown ? Math.max(text.height, 18) + 16 : 0
    implicitWidth: 320

    Rectangle {
        anchors.fill: parent
        radius: Corner.card
        color: Brand.withOpacity(banner.tint, 0.1)
        border.width: 1
        border.color: Brand.withOpacity(banner.tint, 0.32)
    }
    Symbol {
        id: mark
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: banner.isError ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
        size: 12
        color: banner.tint
    }
    TextEdit {
        id: text
        objectName: "noticeText"
        x: mark.x + mark.width + 8
        anchors.verticalCenter: parent.verticalCenter
        width: dismiss.x - 4 - x
        text: CommandSession.notice
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Type.body
        color: Brand.ink
        selectionColor: Brand.withOpacity(banner.tint, 0.35)
        selectedTextColor: Brand.ink
        // Three lines at most.
        clip: true
        height: Math.min(contentHeight, fontMetrics.lineSpacing * 3)
        FontMetrics { id: fontMetrics; font: text.font }
    }
    CrossButton {
        id: dismiss
        objectName: "dismissNotice"
        anchors.right: parent.right
        anchors.rightMargin: Space.section
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: "Dismiss notice"
        onClicked: CommandSession.dismissNotice()
    }
}
