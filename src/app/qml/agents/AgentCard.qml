pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import OltoDrive

// One outside coding agent of the hub: who it is, where its configuration
// lives, whether it is installed and connected, the tier it gets, and the
// buttons that apply it. The tier picked here is kept by the agents model.
Rectangle {
    id: card
    objectName: "agent-" + presentation.id
    required property agentCardPresentation presentation
    required property AgentsModel agents
    required property DriveModel model

    readonly property string effective: presentation.effective
    readonly property bool busy: CommandSession.busy !== ""
    readonly property bool mismatch: presentation.workspaceMismatch

    implicitHeight: column.implicitHeight + 22
    radius: Corner.listCard
    color: Brand.surface
    border.width: 1
    border.color: mismatch ? Brand.withOpacity(Brand.warn, 0.6) : Brand.line

    Column {
        id: column
        x: 11
        y: 11
        width: parent.width - 22
        spacing: Space.group

        Item {
            width: parent.width
            height: Math.max(icon.height, names.height, action.height)

            Rectangle {
                id: icon
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                radius: Corner.inset
                color: Brand.soft
                Symbol {
                    anchors.centerIn: parent
                    name: card.presentation.categorySymbol
                    size: 11
                    bold: true
                    color: card.presentation.connected ? Brand.live : card.presentation.detected ? Brand.accent : Brand.muted
                    knockout: Brand.soft
                }
            }
            Column {
                id: names
                anchors.left: icon.right
                anchors.leftMargin: Space.group
                anchors.right: buttons.left
                anchors.rightMargin: Space.inline
                anchors.verticalCenter: parent.verticalCenter
                spacing: Space.tight
                Row {
                    spacing: Space.related
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.presentation.name
                        textFormat: Text.PlainText
                        font: Type.leadDemiBold
                        color: Brand.ink
                    }
                    StatusPill {
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.presentation.categoryBadge
                        tint: Brand.muted
                    }
                    StatusPill {
                        objectName: "statePill"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.presentation.stateTitle
                        tint: card.presentation.connected ? Brand.live : card.presentation.detected ? Brand.accent : Brand.muted
                        fill: card.presentation.connected || card.presentation.detected ? Brand.soft : Brand.paper
                    }
                    StatusPill {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.presentation.skillsInstalled
                        text: "Skills"
                        tint: Brand.green
                        fill: Brand.lime
                    }
                }
                Text {
                    width: parent.width
                    text: card.model.abbreviateHome(card.presentation.configPath)
                    textFormat: Text.PlainText
                    font: Type.monoCaption
                    color: Brand.muted
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Space.group
                QuietLink {
                    objectName: "disconnect"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.presentation.connected
                    enabled: !card.busy
                    text: "Disconnect"
                    onClicked: card.agents.disconnectAgent(card.presentation.id, card.presentation.name)
                }
                BrandButton {
                    id: action
                    objectName: "applyTier"
                    primary: card.presentation.actionPrimary
                    // An unknown configured profile gives nothing to apply.
                    enabled: !card.busy && card.effective !== ""
                    text: card.presentation.actionTitle
                    onClicked: card.agents.connectAgent(card.presentation.id, card.presentation.name, card.effective)
                }
            }
        }

        Rectangle {
            visible: card.mismatch
            width: parent.width
            height: visible ? mismatchRow.implicitHeight + 16 : 0
            radius: Corner.control
            color: Brand.withOpacity(Brand.warn, 0.1)
            border.width: 1
            border.color: Brand.withOpacity(Brand.warn, 0.35)
            Symbol {
                id: warnMark
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                size: 11
                color: Brand.warn
                knockout: Brand.surface
            }
            Column {
                id: mismatchRow
                anchors.left: warnMark.right
                anchors.leftMargin: Space.group
                anchors.right: updateButton.left
                anchors.rightMargin: Space.group
                anchors.verticalCenter: parent.verticalCenter
                spacing: Space.tight
                Text {
                    text: "Pointing at a different box"
                    font: Type.detailDemiBold
                    color: Brand.warn
                }
                Text {
                    width: parent.width
                    visible: card.presentation.configuredWorkspace !== ""
                    text: card.model.abbreviateHome(card.presentation.configuredWorkspace)
                    textFormat: Text.PlainText
                    font: Type.monoCaption
                    color: Brand.muted
                    elide: Text.ElideMiddle
                }
            }
            BrandButton {
                id: updateButton
                anchors.right: parent.right
                anchors.rightMargin: Space.group
                anchors.verticalCenter: parent.verticalCenter
                primary: true
                enabled: !card.busy && card.effective !== ""
                text: "Update to Active Box"
                onClicked: card.agents.connectAgent(card.presentation.id, card.presentation.name, card.effective)
            }
        }

        Row {
            spacing: Space.inline
            Repeater {
                model: card.agents.profiles
                delegate: Rectangle {
                    id: tierPill
                    required property var modelData
                    readonly property bool selected: modelData.raw === card.effective
                    objectName: "tier-" + modelData.raw
                    width: tierLabel.implicitWidth + 16
                    height: tierLabel.implicitHeight + 8
                    radius: height / 2
                    color: selected ? (modelData.raw === "owner" ? Brand.lime : Brand.primary) : Brand.soft
                    Text {
                        id: tierLabel
                        anchors.centerIn: parent
                        text: tierPill.modelData.shortTitle
                        font: tierPill.selected ? Type.detailDemiBold : Type.detail
                        color: tierPill.selected ? (tierPill.modelData.raw === "owner" ? Brand.green : Brand.primaryLabel)
                                                 : Brand.muted
                    }
                    TapHandler { onTapped: card.agents.pickTier(card.presentation.id, tierPill.modelData.raw) }
                    HoverHandler { id: tierHover }
                    ToolTip.visible: tierHover.hovered
                    ToolTip.text: modelData.summary
                }
            }
        }

        Text {
            width: parent.width
            text: card.presentation.tierNote
            textFormat: Text.PlainText
            font: Type.detail
            color: card.effective !== "" ? Brand.muted : Brand.warn
            wrapMode: Text.Wrap
        }
    }
}
