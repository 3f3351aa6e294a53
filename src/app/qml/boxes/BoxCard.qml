import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// One box of the hub: what it is (template, tools, grant, folder, state),
// its actions, the inline fork and rename forms and its inspector. The
// hub's session keeps which form or inspector is open, by box id.
Rectangle {
    id: card
    required property BoxesHubSession session
    required property string boxId
    required property string name
    // "" for none.
    required property string description
    required property string mountPath
    required property bool mounted
    required property bool workspaceExists
    required property bool hostedConnected
    // "" for none.
    required property string revision
    required property boxCardFigures figures

    objectName: "card-" + boxId
    readonly property DriveModel model: session.drive
    readonly property BoxesModel boxes: session.boxes
    readonly property bool busy: CommandSession.busy !== ""
    readonly property bool active: figures.active
    readonly property bool forking: session.forkingBoxId === boxId
    readonly property bool renaming: session.renamingBoxId === boxId
    readonly property bool inspected: session.inspectedBoxId === boxId
    readonly property bool isDefault: boxId === "default"

    implicitHeight: column.implicitHeight + 26
    radius: Corner.dialog
    color: Brand.surface
    border.width: inspected || active ? 1.25 : 1
    border.color: inspected ? Brand.accent : active ? Brand.withOpacity(Brand.accent, 0.6) : Brand.line

    function toggleInspector(mode: string) {
        session.closeForms()
        // The mode first: a panel that opens is made on its section.
        Motion.animate(150, function () { card.session.toggleInspector(card.boxId, mode) })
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
                color: card.mounted ? Brand.live : card.workspaceExists ? Brand.muted : Brand.line
                HoverHandler { id: dotHover }
                C.ToolTip.visible: dotHover.hovered
                C.ToolTip.text: card.mounted ? "Mounted" : "Unmounted"
            }
            Text {
                objectName: "boxName"
                // Layouts give whole pixels: the fraction would elide the name.
                Layout.maximumWidth: Math.ceil(implicitWidth)
                Layout.fillWidth: true
                text: card.name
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
                text: card.hostedConnected ? "Cloud Synced" : "Local Encrypted"
                tint: card.hostedConnected ? Brand.live : Brand.muted
                fill: card.hostedConnected ? Brand.withOpacity(Brand.live, 0.11) : Brand.soft
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            Text {
                visible: card.revision !== ""
                text: "rev " + card.revision
                font: Type.monoDetailMedium
                color: Brand.muted
            }
        }
        Text {
            Layout.fillWidth: true
            visible: card.description !== ""
            text: card.description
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
                id: cliPill
                objectName: "cliPill"
                visible: card.figures.hasCliList
                readonly property bool none: card.figures.cliNone
                text: card.figures.cliText
                icon: none ? "sparkles" : "terminal"
                tint: none ? Brand.live : Brand.ink
                fill: none ? Brand.withOpacity(Brand.live, 0.11) : Brand.paper
                borderColor: none ? "transparent" : Brand.line
                HoverHandler { id: cliHover }
                C.ToolTip.visible: cliHover.hovered && !cliPill.none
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
                text: card.model.abbreviateHome(card.mountPath)
                textFormat: Text.PlainText
                font: Type.monoDetail
                color: Brand.muted
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                text: card.mounted ? "Mounted" : card.workspaceExists ? "Ready" : "Not initialized"
                font: Type.detailMedium
                color: card.mounted ? Brand.live : Brand.muted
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
                        text: "FORK \"" + card.name.toUpperCase() + "\""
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
                            text: card.session.forkName
                            onTextEdited: card.session.forkName = text
                            onAccepted: card.session.submitFork()
                        }
                        BrandTextField {
                            Layout.fillWidth: true
                            placeholderText: "Description (optional)"
                            text: card.session.forkDescription
                            onTextEdited: card.session.forkDescription = text
                            onAccepted: card.session.submitFork()
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        BrandButton { text: "Cancel"; onClicked: card.session.closeForms() }
                        BrandButton {
                            objectName: "submitFork"
                            text: "Fork & Switch"
                            primary: true
                            enabled: card.session.forkName.trim() !== "" && !card.busy
                            onClicked: card.session.submitFork()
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
                        text: card.session.renameText
                        onTextEdited: card.session.renameText = text
                        onAccepted: card.session.submitRename()
                    }
                    BrandButton { text: "Cancel"; onClicked: card.session.closeForms() }
                    BrandButton {
                        objectName: "submitRename"
                        text: "Save"
                        primary: true
                        enabled: card.session.renameText.trim() !== "" && !card.busy
                        onClicked: card.session.submitRename()
                    }
                }
            }
        }

        Fold {
            objectName: "inspectorFold"
            Layout.fillWidth: true
            shown: card.inspected
            BoxInspectorPanel {
                session: card.session
                boxId: card.boxId
                boxName: card.name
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
                onClicked: card.boxes.switchBox(card.boxId)
            }
            BrandButton {
                objectName: "mountBox"
                text: card.mounted ? "Unmount" : "Mount"
                enabled: !card.busy
                onClicked: card.boxes.toggleMount(card.boxId)
            }
            BrandButton {
                objectName: "openBox"
                text: "Open"
                enabled: card.boxes.canOpenFolder(card.mountPath)
                onClicked: card.boxes.openFolder(card.mountPath)
            }
            BrandButton {
                objectName: "configureTools"
                text: "Configure Tools"
                primary: card.inspected && card.session.inspectorMode === "tools"
                enabled: !card.busy
                onClicked: card.toggleInspector("tools")
            }
            BrandButton {
                objectName: "doctor"
                text: "Doctor"
                primary: card.inspected && card.session.inspectorMode === "doctor"
                enabled: !card.busy
                onClicked: card.toggleInspector("doctor")
            }
            BrandButton {
                objectName: "fork"
                text: "Fork"
                enabled: !card.busy
                onClicked: card.session.toggleFork(card.boxId)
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
                onClicked: card.session.toggleRename(card.boxId)
            }
            QuietLink {
                id: deleteLink
                objectName: "delete"
                visible: !card.isDefault
                text: "Delete"
                enabled: !card.busy && !card.mounted
                opacity: enabled ? 1 : 0.48
                contentItem: Text {
                    text: deleteLink.text
                    font: deleteLink.font
                    color: Brand.warn
                }
                HoverHandler { id: deleteHover }
                C.ToolTip.visible: deleteHover.hovered
                C.ToolTip.text: card.mounted ? "Unmount this box before deleting it" : "Delete box"
                onClicked: card.session.requestDeleteBox(card.boxId)
            }
        }
    }
}
