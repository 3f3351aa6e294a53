import QtQuick
import QtQuick.Layouts
import OltoDrive

// The workspace card: which workspace and drive folder the app uses, with
// boxes, reset and change, and launch at login as the autostart entry says.
ColumnLayout {
    id: section
    property DriveModel model
    // LaunchAtLogin: enabled and toggle().
    property LaunchAtLogin launchAtLogin
    // The default workspace, to tell whether "Reset" has anything to do.
    property string defaultWorkspacePath

    Layout.fillWidth: true
    spacing: Space.group

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text { text: "Workspace Directory"; font: Type.bodyMedium; color: Brand.ink }
            Text {
                objectName: "workspacePath"
                Layout.fillWidth: true
                text: section.model.abbreviateHome(section.model.workspacePath)
                textFormat: Text.PlainText
                font: Type.monoDetail
                color: Brand.muted
                elide: Text.ElideMiddle
            }
            Text {
                objectName: "mountPath"
                Layout.fillWidth: true
                text: "Mount: " + section.model.abbreviateHome(section.model.mountPath)
                textFormat: Text.PlainText
                font: Type.monoCaption
                color: Brand.muted
                elide: Text.ElideMiddle
            }
        }
        QuietLink {
            text: "Manage Boxes…"
            onClicked: SheetRouter.requestSheet("boxes")
        }
        QuietLink {
            objectName: "resetWorkspace"
            visible: section.model.workspacePath !== section.defaultWorkspacePath
            text: "Reset"
            onClicked: section.model.resetWorkspaceToDefault()
        }
        BrandButton {
            objectName: "changeWorkspace"
            text: "Change…"
            onClicked: section.model.askForWorkspace()
        }
    }

    Rule { Layout.fillWidth: true; inset: -11 }

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text { text: "Launch at Login"; font: Type.bodyMedium; color: Brand.ink }
            Text {
                Layout.fillWidth: true
                text: "Keep " + section.model.abbreviateHome(section.model.mountPath) + " mounted and the daemon's file-watching auto-sync active."
                textFormat: Text.PlainText
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
            }
        }
        BrandSwitch {
            id: launchSwitch
            objectName: "launchAtLogin"
            Accessible.name: "Launch at Login"
            // The autostart entry's state; a click asks the model to change
            // it, and the switch then shows what the entry says.
            checked: section.launchAtLogin.enabled
            onToggled: {
                section.launchAtLogin.toggle()
                checked = Qt.binding(function () { return section.launchAtLogin.enabled })
            }
        }
    }
}
