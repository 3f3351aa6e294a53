import QtQuick
import QtQuick.Layouts
import OltoDrive

// The sync and encryption card: what protects the drive, the workspace's
// keys and history, the hosted drive and the encrypted cloud backup.
ColumnLayout {
    id: section
    property settingsPresentation shown

    Layout.fillWidth: true
    spacing: Space.group

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        Symbol { name: "lock.shield.fill"; size: 13; color: Brand.live }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text {
                text: "Local-First Zero-Knowledge Encryption"
                font: Type.bodyDemiBold
                color: Brand.ink
            }
            Text {
                Layout.fillWidth: true
                text: "Files, memory embeddings, and revisions are encrypted on this computer before any cloud sync."
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
            }
        }
        Item { implicitWidth: 4 }
        StatusPill { text: "E2EE"; tint: Brand.green; fill: Brand.lime }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 8
        rowSpacing: 6
        StorageHighlight { Layout.fillWidth: true; Layout.preferredWidth: 10; symbol: "lock.fill"; title: "Zero-knowledge E2EE"; detail: "Keys stay on your devices" }
        StorageHighlight { Layout.fillWidth: true; Layout.preferredWidth: 10; symbol: "clock.arrow.circlepath"; title: "Conflict-safe revisions"; detail: "Instant history & forward undo" }
        StorageHighlight { Layout.fillWidth: true; Layout.preferredWidth: 10; symbol: "cpu"; title: "1-click AI agent connect"; detail: "Scoped grants across 11 tools" }
        StorageHighlight { Layout.fillWidth: true; Layout.preferredWidth: 10; symbol: "arrow.triangle.2.circlepath"; title: "Live multi-device sync"; detail: "Desktops, servers & sandboxes" }
    }

    Rectangle {
        objectName: "workspaceBox"
        visible: section.shown.hasWorkspace
        Layout.fillWidth: true
        implicitHeight: workspaceRows.implicitHeight + 16
        radius: Corner.inset
        color: Brand.paper
        ColumnLayout {
            id: workspaceRows
            x: 8
            y: 8
            width: parent.width - 16
            spacing: Space.tight
            MetaRow { label: "Encryption"; value: "AES-256-GCM · per-file DEKs · HKDF-SHA256" }
            MetaRow { label: "Key Custody"; value: section.shown.keyCustody }
            MetaRow {
                objectName: "workspaceIdRow"
                visible: section.shown.workspaceId !== ""
                label: "Workspace ID"
                value: section.shown.workspaceId
            }
            MetaRow {
                label: "Local History"
                value: section.shown.localHistory
            }
        }
    }

    Rule { Layout.fillWidth: true; inset: -11 }

    // Hosted drive: connected form.
    ColumnLayout {
        objectName: "hostedConnected"
        visible: section.shown.hostedConnected
        Layout.fillWidth: true
        spacing: Space.related
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Rectangle { implicitWidth: 6; implicitHeight: 6; radius: height / 2; color: Brand.live }
            Text { text: "Olto Drive Encrypted Cloud"; font: Type.bodyMedium; color: Brand.ink }
            Item { Layout.fillWidth: true }
            StatusPill {
                text: section.shown.hostedState
                tint: section.shown.hostedQueued ? Brand.warn : Brand.live
                fill: Brand.soft
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: hostedRows.implicitHeight + 16
            radius: Corner.inset
            color: Brand.paper
            ColumnLayout {
                id: hostedRows
                x: 8
                y: 8
                width: parent.width - 16
                spacing: Space.tight
                MetaRow {
                    visible: section.shown.hostedDriveId !== ""
                    label: "Drive ID"
                    value: section.shown.hostedDriveId
                }
                MetaRow {
                    visible: section.shown.hostedEndpoint !== ""
                    label: "Sync Endpoint"
                    value: section.shown.hostedEndpoint
                }
                MetaRow {
                    visible: section.shown.hostedRevision !== ""
                    label: "Remote Revision"
                    value: section.shown.hostedRevision
                }
                MetaRow {
                    visible: section.shown.hostedLastSynced !== ""
                    label: "Last Synced"
                    value: section.shown.hostedLastSynced
                }
            }
        }
    }

    // Hosted drive: local form.
    RowLayout {
        objectName: "hostedLocal"
        visible: !section.shown.hostedConnected
        Layout.fillWidth: true
        spacing: Space.group
        Rectangle { implicitWidth: 6; implicitHeight: 6; radius: height / 2; color: Brand.muted }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.tight
            Text { text: "Olto Drive Encrypted Cloud"; font: Type.bodyMedium; color: Brand.ink }
            Text {
                Layout.fillWidth: true
                text: "Running local-first. Connect encrypted cloud storage anytime for live sync across computers & sandboxes."
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
            }
        }
        StatusPill { text: "Local Only"; tint: Brand.muted; fill: Brand.soft }
    }

    Rule { Layout.fillWidth: true; inset: -11; visible: section.shown.hasOverview }
    ColumnLayout {
        objectName: "cloudBackup"
        visible: section.shown.hasOverview
        Layout.fillWidth: true
        spacing: Space.inline
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Rectangle {
                implicitWidth: 6
                implicitHeight: 6
                radius: height / 2
                color: Brand[section.shown.cloudTint]
            }
            Text { text: "Encrypted Cloud Backup"; font: Type.bodyMedium; color: Brand.ink }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "cloudStatus"
                text: section.shown.cloudStatus
                textFormat: Text.PlainText
                font: section.shown.cloudSnapshot ? Type.monoDetail : Type.detail
                color: section.shown.cloudSnapshot ? Brand.live : Brand.muted
            }
        }
        Text {
            objectName: "cloudError"
            visible: section.shown.cloudError !== ""
            Layout.fillWidth: true
            text: section.shown.cloudError
            textFormat: Text.PlainText
            font: Type.caption
            color: Brand.warn
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
