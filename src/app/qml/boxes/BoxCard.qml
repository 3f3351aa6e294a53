import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// One box of the hub: what it is (template, tools, grant, folder, state),
// its actions, the inline fork and rename forms and its inspector. The
// hub keeps which form or inspector is open, by box id.
Rectangle {
    id: card
    required property var hub
    required property var box
    required property boxCardFigures figures

    objectName: "card-" + box.id
    readonly property DriveModel model: hub.model
    readonly property var store: hub.store
    readonly property bool busy: hub.busy
    readonly property bool active: figures.active
    readonly property bool forking: hub.forkingBoxID === box.id
    readonly property bool renaming: hub.renamingBoxID === box.id
    readonly property bool inspected: hub.inspectedBoxID === box.id
    readonly property bool isDefault: box.id === "default"

    implicitHeight: column.implicitHeight + 26
    radius: Corner.dialog
    color: Brand.surface
    border.width: inspected || active ? 1.25 : 1
    border.color: inspected ? Brand.accent : active ? Brand.withOpacity(Brand.accent, 0.6) : Brand.line

    function toggleFork() {
        hub.renamingBoxID = ""
        hub.inspectedBoxID = ""
        hub.showCreator = false
        hub.forkingBoxID = forking ? "" : box.id
        hub.forkName = box.name + "-fork"
        hub.forkDescription = box.description || ""
    }
    function toggleRename() {
        hub.forkingBoxID = ""
        hub.inspectedBoxID = ""
        hub.showCreator = false
        hub.renamingBoxID = renaming ? "" : box.id
        hub.renameText = box.name
    }
    function toggleInspector(mode) {
        hub.forkingBoxID = ""
        hub.renamingBoxID = ""
        Motion.animate(150, function () {
            if (inspected && hub.inspectorMode === mode) {
                hub.inspectedBoxID = ""
                return
            }
            // The mode first: a panel that opens is made on its section.
            hub.inspectorMode = mode
            hub.inspectedBoxID = box.id
            if (mode === "doctor")
                store.runDoctor(box.id)
        })
    }
    function submitFork() {
        const name = hub.forkName.trim()
        if (name === "" || busy)
            return
        hub.forkingBoxID = ""
        hub.boxes.forkBox(box.id, name, hub.forkDescription)
    }
    function submitRename() {
        const name = hub.renameText.trim()
        if (name === "" || busy)
            return
        hub.renamingBoxID = ""
        hub.boxes.renameBox(box.id, name)
    }

    ColumnLayout {
        id: column
        x: 13
        y: 13
        width: parent.width - 26
        spacing: Space.group

        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Rectangle {
                objectName: "statusDot"
                implicitWidth: 7.5
                implicitHeight: 7.5
                radius: height / 2
                color: card.box.mounted ? Brand.live : card.box.workspace_exists ? Brand.muted : Brand.line
                HoverHandler { id: dotHover }
                C.ToolTip.visible: dotHover.hovered
                C.ToolTip.text: card.box.mounted ? "Mounted" : "Unmounted"
            }
            Text {
                objectName: "boxName"
                // Layouts give whole pixels: the fraction would elide the name.
                Layout.maximumWidth: Math.ceil(implicitWidth)
                Layout.fillWidth: true
                text: card.box.name
                textFormat: Text.PlainText
                font: Type.titleDemiBold
                color: Brand.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            StatusPill {
                objectName: "activePill"
                visible: card.active
                text: "ACTIVE"
                tint: Brand.green
                fill: Brand.lime
            }
            MonoMetricPill {
                visible: card.figures.templateLabel !== ""
                text: card.figures.templateLabel
                icon: card.figures.templateSymbol
                tint: Brand.accent
                fill: Brand.soft
            }
            StatusPill {
                text: card.box.hosted_connected ? "Cloud Synced" : "Local Encrypted"
                tint: card.box.hosted_connected ? Brand.live : Brand.muted
                fill: card.box.hosted_connected ? Brand.withOpacity(Brand.live, 0.11) : Brand.soft
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            Text {
                visible: card.box.revision !== undefined
                text: "rev " + card.box.revision
                font: Type.monoDetailMedium
                color: Brand.muted
            }
        }
        Text {
            Layout.fillWidth: true
            visible: !!card.box.description
            text: card.box.description || ""
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        FlowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            spacing: Space.related
            lineSpacing: 4
            MonoMetricPill {
                objectName: "mcpPill"
                visible: card.figures.hasMcpList
                text: card.figures.mcpText
                icon: "cpu"
                tint: Brand.ink
                fill: Brand.paper
                borderColor: Brand.line
                HoverHandler { id: mcpHover }
                C.ToolTip.visible: mcpHover.hovered
                C.ToolTip.text: card.figures.mcpHelp
            }
            MonoMetricPill {
                objectName: "cliPill"
                visible: card.figures.hasCliList
                readonly property bool none: card.figures.cliNone
                text: card.figures.cliText
                icon: none ? "sparkles" : "terminal"
                tint: none ? Brand.live : Brand.ink
                fill: none ? Brand.withOpacity(Brand.live, 0.11) : Brand.paper
                borderColor: none ? "transparent" : Brand.line
                HoverHandler { id: cliHover }
                C.ToolTip.visible: cliHover.hovered && !parent.none
                C.ToolTip.text: card.figures.cliShims
            }
            GrantBadge {
                visible: card.figures.grant !== ""
                profile: card.figures.grant
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.section
            Symbol { name: "externaldrive.fill"; size: 10.5; color: Brand.muted }
            Text {
                Layout.fillWidth: true
                text: card.model.abbreviateHome(card.box.mount_path)
                textFormat: Text.PlainText
                font: Type.monoDetail
                color: Brand.muted
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                text: card.box.mounted ? "Mounted" : card.box.workspace_exists ? "Ready" : "Not initialized"
                font: Type.detailMedium
                color: card.box.mounted ? Brand.live : Brand.muted
            }
        }

        Fold {
            objectName: "forkFold"
            Layout.fillWidth: true
            shown: card.forking
            Rectangle {
                objectName: "forkForm"
                implicitHeight: forkColumn.implicitHeight + 18
                radius: Corner.control
                color: Brand.soft
                ColumnLayout {
                    id: forkColumn
                    x: 9
                    y: 9
                    width: parent.width - 18
                    spacing: Space.related
                    SectionCaption {
                        text: "FORK \"" + card.box.name.toUpperCase() + "\""
                        textFormat: Text.PlainText
                        color: Brand.accent
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Space.related
                        BrandTextField {
                            objectName: "forkName"
                            Layout.fillWidth: true
                            placeholderText: "New forked box name"
                            text: card.hub.forkName
                            onTextEdited: card.hub.forkName = text
                            onAccepted: card.submitFork()
                        }
                        BrandTextField {
                            Layout.fillWidth: true
                            placeholderText: "Description (optional)"
                            text: card.hub.forkDescription
                            onTextEdited: card.hub.forkDescription = text
                            onAccepted: card.submitFork()
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        BrandButton { text: "Cancel"; onClicked: card.hub.forkingBoxID = "" }
                        BrandButton {
                            objectName: "submitFork"
                            text: "Fork & Switch"
                            primary: true
                            enabled: card.hub.forkName.trim() !== "" && !card.busy
                            onClicked: card.submitFork()
                        }
                    }
                }
            }
        }

        Fold {
            objectName: "renameFold"
            Layout.fillWidth: true
            shown: card.renaming
            Rectangle {
                objectName: "renameForm"
                implicitHeight: renameRow.implicitHeight + 16
                radius: Corner.control
                color: Brand.soft
                RowLayout {
                    id: renameRow
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: Space.related
                    BrandTextField {
                        objectName: "renameText"
                        Layout.fillWidth: true
                        placeholderText: "New name"
                        text: card.hub.renameText
                        onTextEdited: card.hub.renameText = text
                        onAccepted: card.submitRename()
                    }
                    BrandButton { text: "Cancel"; onClicked: card.hub.renamingBoxID = "" }
                    BrandButton {
                        objectName: "submitRename"
                        text: "Save"
                        primary: true
                        enabled: card.hub.renameText.trim() !== "" && !card.busy
                        onClicked: card.submitRename()
                    }
                }
            }
        }

        Fold {
            objectName: "inspectorFold"
            Layout.fillWidth: true
            shown: card.inspected
            BoxInspectorPanel {
                model: card.model
                boxes: card.hub.boxes
                store: card.store
                box: card.box
                mode: card.hub.inspectorMode
                onModeRequested: mode => card.hub.inspectorMode = mode
                onClosed: Motion.animate(140, function () { card.hub.inspectedBoxID = "" })
                onTemplateSaved: Motion.animate(140, function () {
                    card.hub.inspectedBoxID = ""
                    card.hub.selectedTab = "templates"
                })
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Space.inline
            BrandButton {
                objectName: "switchBox"
                visible: !card.active
                primary: true
                text: "Switch"
                enabled: !card.busy
                onClicked: card.hub.boxes.switchBox(card.box.id)
            }
            BrandButton {
                objectName: "mountBox"
                text: card.box.mounted ? "Unmount" : "Mount"
                enabled: !card.busy
                onClicked: card.hub.boxes.toggleMount(card.box.id)
            }
            BrandButton {
                objectName: "openBox"
                text: "Open"
                enabled: card.hub.boxes.canOpenFolder(card.box.mount_path)
                onClicked: card.hub.boxes.openFolder(card.box.mount_path)
            }
            BrandButton {
                objectName: "configureTools"
                text: "Configure Tools"
                primary: card.inspected && card.hub.inspectorMode === "tools"
                enabled: !card.busy
                onClicked: card.toggleInspector("tools")
            }
            BrandButton {
                objectName: "doctor"
                text: "Doctor"
                primary: card.inspected && card.hub.inspectorMode === "doctor"
                enabled: !card.busy
                onClicked: card.toggleInspector("doctor")
            }
            BrandButton {
                objectName: "fork"
                text: "Fork"
                enabled: !card.busy
                onClicked: card.toggleFork()
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            QuietLink {
                objectName: "saveTemplate"
                text: "Save Template"
                enabled: !card.busy
                opacity: enabled ? 1 : 0.48
                onClicked: card.toggleInspector("saveTemplate")
            }
            QuietLink {
                objectName: "rename"
                text: "Rename"
                enabled: !card.busy
                opacity: enabled ? 1 : 0.48
                onClicked: card.toggleRename()
            }
            QuietLink {
                id: deleteLink
                objectName: "delete"
                visible: !card.isDefault
                text: "Delete"
                enabled: !card.busy && !card.box.mounted
                opacity: enabled ? 1 : 0.48
                contentItem: Text {
                    text: deleteLink.text
                    font: deleteLink.font
                    color: Brand.warn
                }
                HoverHandler { id: deleteHover }
                C.ToolTip.visible: deleteHover.hovered
                C.ToolTip.text: card.box.mounted ? "Unmount this box before deleting it" : "Delete box"
                onClicked: card.hub.pendingDeleteBox = card.box
            }
        }
    }
}
