import QtQuick
import QtQuick.Layouts
import OltoDrive

// The brand, the busy text or the account badge, and the header menu.
Item {
    id: header
    required property var view
    readonly property drivePresentation presentation: view.presentation
    readonly property bool signedIn: presentation.signedIn
    readonly property alias menu: menu

    implicitHeight: view.inWindow ? 36 : 42
    implicitWidth: WindowSize.mainWidth

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: Space.section
        spacing: Space.group

        BrandMark { size: 22 }
        Row {
            spacing: Space.inline
            Text {
                text: "quenlatch"
                font: Type.wordmarkBold
                color: Brand.ink
            }
            Text {
                text: "drive"
                font: Type.wordmark
                color: Brand.muted
            }
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "busyText"
            visible: CommandSession.busy !== ""
            Layout.maximumWidth: 170
            text: CommandSession.busy
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item {
            visible: CommandSession.busy !== ""
            implicitWidth: 15
            implicitHeight: 15
            Loader {
                anchors.centerIn: parent
                active: parent.visible
                sourceComponent: Spinner { scale: 0.7 }
            }
        }
        HelpButton {
            objectName: "accountBadge"
            visible: CommandSession.busy === "" && header.signedIn
            help: header.presentation.accountHelp
            onClicked: header.view.openSettingsWindow()
            contentItem: Rectangle {
                implicitWidth: 22
                implicitHeight: 22
                radius: height / 2
                color: Brand.soft
                Text {
                    objectName: "accountLetter"
                    anchors.centerIn: parent
                    text: header.presentation.accountLetter
                    textFormat: Text.PlainText
                    font: Type.detailDemiBold
                    color: Brand.accent
                }
            }
        }
        HelpButton {
            id: menuButton
            objectName: "headerMenuButton"
            Accessible.name: "More"
            onClicked: menu.popup(menuButton)
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 22
                Symbol { anchors.centerIn: parent; name: "ellipsis"; size: 13; color: Brand.muted }
            }
        }
    }

    PlatformMenu {
        id: menu
        objectName: "headerMenu"
        dark: Brand.dark
        items: header.view.menuItems()
        onTriggered: (key) => header.view.menuAction(key)
    }
}
