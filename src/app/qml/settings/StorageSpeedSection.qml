import QtQuick
import QtQuick.Layouts
import OltoDrive

// The storage card: the workspace's files against the free space, and the
// last drive speed measurement with a button for a new one.
ColumnLayout {
    id: section
    property DriveModel model

    readonly property settingsPresentation shown: model.settingsPresentation

    Layout.fillWidth: true
    spacing: Space.group

    Text {
        visible: !section.shown.hasOverview
        Layout.fillWidth: true
        text: "Open or create a workspace to inspect storage and drive speed."
        font: Type.body
        color: Brand.muted
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        visible: section.shown.hasOverview
        Layout.fillWidth: true
        spacing: Space.related
        Meter {
            objectName: "storageMeter"
            Layout.fillWidth: true
            fraction: section.shown.storageFraction
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "storageUsed"
                text: section.shown.storageUsed
                font: Type.detail
                color: Brand.muted
            }
            Text { text: "·"; font: Type.detail; color: Brand.muted }
            Text {
                objectName: "storageFiles"
                text: section.shown.storageFiles
                font: Type.detail
                color: Brand.muted
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "storageFree"
                text: section.shown.storageFree
                font: Type.detail
                color: Brand.muted
            }
        }
    }

    Rule { visible: section.shown.hasOverview; Layout.fillWidth: true; inset: -11 }

    RowLayout {
        visible: section.shown.hasOverview
        Layout.fillWidth: true
        spacing: Space.group
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text { text: "Drive Speed"; font: Type.bodyMedium; color: Brand.ink }
            Text {
                visible: !section.shown.hasSpeed
                text: "Not measured yet"
                font: Type.detail
                color: Brand.muted
            }
            Text {
                objectName: "speedFigures"
                visible: section.shown.hasSpeed
                text: section.shown.speedFigures
                font: Type.monoDetail
                color: Brand.ink
            }
            Text {
                objectName: "speedMeasured"
                visible: section.shown.speedMeasured !== ""
                text: section.shown.speedMeasured
                font: Type.caption
                color: Brand.muted
            }
        }
        Item { Layout.fillWidth: true }
        BrandButton {
            objectName: "runSpeedTest"
            text: "Run Speed Test"
            enabled: CommandSession.busy === ""
            onClicked: section.model.testSpeed()
        }
    }
}
