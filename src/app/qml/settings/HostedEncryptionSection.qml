import QtQuick
import QtQuick.Layouts
import OltoDrive

// The sync and encryption card: what protects the drive, the workspace's
// keys and history, the hosted drive and the encrypted cloud backup.
ColumnLayout {
    id: section
    property var model

    readonly property var overview: model && model.overview != null ? model.overview : null
    readonly property var workspace: overview && overview.workspace != null ? overview.workspace : null
    readonly property var hosted: overview && overview.hosted != null ? overview.hosted : null
    readonly property bool hostedConnected: !!hosted && !!hosted.connected
    readonly property var cloud: overview ? overview.cloud : null

    Layout.fillWidth: true
    spacing: Space.card

    function relativeSeconds(seconds) {
        return Formats.relativeISO8601(new Date(seconds * 1000).toISOString())
    }
    function cloudStatus() {
        if (cloud.connected && cloud.snapshot != null) {
            const snapshot = cloud.snapshot
            const first = snapshot.head_revision != null ? "rev " + snapshot.head_revision : "Connected"
            const second = snapshot.created_at != null ? " · " + Formats.relativeISO8601(snapshot.created_at) : ""
            return { text: first + second, mono: true, live: true }
        }
        if (cloud.connected)
            return { text: "Connected", mono: false, live: false }
        if (cloud.credentials_saved)
            return { text: "Ready", mono: false, live: false }
        return { text: "Not configured", mono: false, live: false }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        Symbol { name: "lock.shield.fill"; size: 13; color: Brand.live }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.hairline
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
        visible: !!section.workspace
        Layout.fillWidth: true
        implicitHeight: workspaceRows.implicitHeight + 16
        radius: 6
        color: Brand.paper
        ColumnLayout {
            id: workspaceRows
            x: 8
            y: 8
            width: parent.width - 16
            spacing: Space.snug
            MetaRow { label: "Encryption"; value: "AES-256-GCM · per-file DEKs · HKDF-SHA256" }
            MetaRow { label: "Key Custody"; value: section.workspace ? section.workspace.keyCustodyDisplayName || "" : "" }
            MetaRow {
                objectName: "workspaceIdRow"
                visible: !!section.workspace && !!section.workspace.workspace_id
                label: "Workspace ID"
                value: visible ? section.workspace.workspace_id : ""
            }
            MetaRow {
                label: "Local History"
                value: section.workspace ? "rev " + section.workspace.head_revision + " · " + section.workspace.revision_count + " total revisions" : ""
            }
        }
    }

    Rule { Layout.fillWidth: true; inset: -11 }

    // Hosted drive: connected form.
    ColumnLayout {
        id: hostedBlock
        objectName: "hostedConnected"
        visible: section.hostedConnected
        Layout.fillWidth: true
        spacing: Space.related
        readonly property bool queued: section.hostedConnected && section.hosted.pending_offline_commits != null
                                       && section.hosted.pending_offline_commits >= 1
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: Brand.live }
            Text { text: "Olto Drive Encrypted Cloud"; font: Type.bodyMedium; color: Brand.ink }
            Item { Layout.fillWidth: true }
            StatusPill {
                text: hostedBlock.queued ? section.hosted.pending_offline_commits + " queued offline" : "Connected"
                tint: hostedBlock.queued ? Brand.warn : Brand.live
                fill: Brand.soft
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: hostedRows.implicitHeight + 16
            radius: 6
            color: Brand.paper
            ColumnLayout {
                id: hostedRows
                x: 8
                y: 8
                width: parent.width - 16
                spacing: Space.snug
                MetaRow {
                    visible: section.hostedConnected && !!section.hosted.drive_id
                    label: "Drive ID"
                    value: visible ? section.hosted.drive_id : ""
                }
                MetaRow {
                    visible: section.hostedConnected && !!section.hosted.edge_url
                    label: "Sync Endpoint"
                    value: visible ? section.hosted.edge_url : ""
                }
                MetaRow {
                    visible: section.hostedConnected && section.hosted.remote_revision != null
                    label: "Remote Revision"
                    value: visible ? "rev " + section.hosted.remote_revision : ""
                }
                MetaRow {
                    visible: section.hostedConnected && section.hosted.last_sync_at != null && Number(section.hosted.last_sync_at) !== 0
                    label: "Last Synced"
                    value: visible ? section.relativeSeconds(Number(section.hosted.last_sync_at)) : ""
                }
            }
        }
    }

    // Hosted drive: local form.
    RowLayout {
        objectName: "hostedLocal"
        visible: !section.hostedConnected
        Layout.fillWidth: true
        spacing: Space.group
        Rectangle { implicitWidth: 6; implicitHeight: 6; radius: 3; color: Brand.muted }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.hairline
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

    Rule { Layout.fillWidth: true; inset: -11; visible: !!section.overview }
    ColumnLayout {
        id: cloudBlock
        objectName: "cloudBackup"
        visible: !!section.overview
        Layout.fillWidth: true
        spacing: Space.inline
        readonly property var status: section.cloud ? section.cloudStatus() : ({ text: "", mono: false, live: false })
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Rectangle {
                implicitWidth: 6
                implicitHeight: 6
                radius: 3
                color: section.cloud && section.cloud.connected ? Brand.live
                       : section.cloud && section.cloud.credentials_saved ? Brand.accent : Brand.muted
            }
            Text { text: "Encrypted Cloud Backup"; font: Type.bodyMedium; color: Brand.ink }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "cloudStatus"
                text: cloudBlock.status.text
                textFormat: Text.PlainText
                font: cloudBlock.status.mono ? Type.monoDetail : Type.detail
                color: cloudBlock.status.live ? Brand.live : Brand.muted
            }
        }
        Text {
            visible: !!section.cloud && !section.cloud.connected && !!section.cloud.error
            Layout.fillWidth: true
            text: visible ? section.cloud.error : ""
            textFormat: Text.PlainText
            font: Type.caption
            color: Brand.warn
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
