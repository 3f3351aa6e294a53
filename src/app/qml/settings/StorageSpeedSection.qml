import QtQuick
import QtQuick.Layouts
import OltoDrive

// The storage card: the workspace's files against the free space, and the
// last drive speed measurement with a button for a new one.
ColumnLayout {
    id: section
    property var model

    readonly property var overview: model && model.overview != null ? model.overview : null
    readonly property real used: overview && overview.usage != null ? Number(overview.usage.storage_bytes) : 0
    readonly property real files: overview && overview.usage != null ? Number(overview.usage.files) : 0
    readonly property real free: overview && overview.disk != null ? Number(overview.disk.available_bytes) : 0
    readonly property var speed: overview && overview.speed != null ? overview.speed : null

    Layout.fillWidth: true
    spacing: Space.card

    Text {
        visible: !section.overview
        Layout.fillWidth: true
        text: "Open or create a workspace to inspect storage and drive speed."
        font: Type.body
        color: Brand.muted
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        visible: !!section.overview
        Layout.fillWidth: true
        spacing: Space.related
        Meter {
            objectName: "storageMeter"
            Layout.fillWidth: true
            fraction: section.used + section.free > 0 ? section.used / (section.used + section.free) : 0
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "storageUsed"
                text: Formats.byteText(section.used) + " used"
                font: Type.detail
                color: Brand.muted
            }
            Text { text: "·"; font: Type.detail; color: Brand.muted }
            Text {
                objectName: "storageFiles"
                text: Formats.countText(section.files) + " files"
                font: Type.detail
                color: Brand.muted
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "storageFree"
                text: Formats.byteText(section.free) + " free on this computer"
                font: Type.detail
                color: Brand.muted
            }
        }
    }

    Rule { visible: !!section.overview; Layout.fillWidth: true; inset: -11 }

    RowLayout {
        visible: !!section.overview
        Layout.fillWidth: true
        spacing: Space.group
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text { text: "Drive Speed"; font: Type.bodyMedium; color: Brand.ink }
            Text {
                visible: !section.speed
                text: "Not measured yet"
                font: Type.detail
                color: Brand.muted
            }
            Text {
                objectName: "speedFigures"
                visible: !!section.speed
                text: section.speed ? "↑ " + Formats.countText(section.speed.write_mb_per_second) + " MB/s  ↓ "
                                      + Formats.countText(section.speed.read_mb_per_second) + " MB/s  ·  "
                                      + Formats.countText(section.speed.small_files_per_second) + " files/s" : ""
                font: Type.monoDetail
                color: Brand.ink
            }
            Text {
                objectName: "speedMeasured"
                visible: !!section.speed
                text: section.speed ? "Measured " + Formats.relativeISO8601(new Date(Number(section.speed.measured_at) * 1000).toISOString())
                                      + (section.speed.native === true ? " through native mount" : " on folder") : ""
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
