import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// The device-code sign-in: the code to approve in the browser, copy, open
// the page again, or cancel. Closes on its own when the sign-in ends.
Item {
    id: sheet
    required property AccountModel account
    readonly property string title: "Sign In"
    readonly property string code: account && account.signInCode ? account.signInCode : ""
    readonly property bool pageFailed: !!account && account.signInPageFailed

    implicitWidth: WindowSize.signInSheetWidth
    implicitHeight: column.implicitHeight + 44

    ColumnLayout {
        id: column
        x: 22
        y: 22
        width: parent.width - 44
        spacing: Space.section

        BrandMark { Layout.alignment: Qt.AlignHCenter; size: 34 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Approve this code in your browser"
            font: Type.titleDemiBold
            color: Brand.ink
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Space.group
            TextEdit {
                objectName: "signInCode"
                text: sheet.code
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font: Type.monoFigureDemiBold
                color: Brand.ink
                selectionColor: Brand.withOpacity(Brand.accent, 0.35)
                selectedTextColor: Brand.ink
            }
            BrandButton {
                objectName: "copyCode"
                visible: sheet.code !== ""
                implicitWidth: 30
                text: "Copy code"
                C.ToolTip.visible: hovered
                C.ToolTip.text: text
                C.ToolTip.delay: 700
                contentItem: Item {
                    Symbol { anchors.centerIn: parent; name: "doc.on.doc"; size: 12; color: Brand.ink }
                }
                onClicked: sheet.account.copySignInCode()
            }
        }
        Text {
            objectName: "signInHint"
            Layout.fillWidth: true
            text: sheet.pageFailed
                  ? "No browser opened the sign-in page. Open this address in a browser, on this computer or another, sign in or create your Quenlatch account there, then enter the code. This closes on its own."
                  : "Sign in or create your Quenlatch account on the page that opened, then enter the code. This closes on its own."
            font: Type.body
            color: Brand.muted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        // The address to open by hand, where no browser took it.
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            visible: sheet.pageFailed
            spacing: Space.related
            TextEdit {
                objectName: "signInAddress"
                Layout.fillWidth: true
                horizontalAlignment: TextEdit.AlignHCenter
                text: sheet.account ? sheet.account.signInAddress : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font: Type.monoDetail
                color: Brand.ink
                selectionColor: Brand.withOpacity(Brand.accent, 0.35)
                selectedTextColor: Brand.ink
            }
            BrandButton {
                objectName: "copyAddress"
                Layout.alignment: Qt.AlignHCenter
                text: "Copy Address"
                onClicked: sheet.account.copySignInAddress()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Space.related
            Spinner { implicitWidth: 14; implicitHeight: 14 }
            Text { text: "Waiting for approval…"; font: Type.body; color: Brand.muted }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Space.related
            BrandButton {
                objectName: "cancelSignIn"
                text: "Cancel"
                onClicked: sheet.account.cancelSignIn()
            }
            BrandButton {
                objectName: "openPageAgain"
                text: "Open Page Again"
                onClicked: sheet.account.openSignInPage()
            }
        }
    }
}
