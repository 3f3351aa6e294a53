pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import OltoDrive

// "Coding Agents Hub": the outside coding agents of the agents report,
// filtered by all, detected or connected; connects every detected agent
// under one tier, installs the skills, copies the snippets, and shows the
// protected rule files. Opening it starts the hub's filter and tiers afresh.
Item {
    id: sheet
    required property DriveModel model
    required property AgentsModel agents
    readonly property string title: "Coding Agents Hub"

    property string defaultBulkProfile: "agent"
    readonly property bool busy: CommandSession.busy !== ""

    implicitWidth: WindowSize.agentsSheet.width
    implicitHeight: WindowSize.agentsSheet.height

    Component.onCompleted: agents.openHub()

    function defaultMenuItems() {
        return agents.profiles.map(profile => ({
            text: profile.title + (profile.raw === defaultBulkProfile ? " ✓" : ""), key: profile.raw, enabled: true
        }))
    }

    Shortcut { sequence: "Escape"; onActivated: SheetRouter.activeSheet = "" }
    Shortcut { sequences: ["Return", "Enter"]; onActivated: SheetRouter.activeSheet = "" }

    Rectangle { anchors.fill: parent; color: Brand.paper }

    Column {
        id: header
        x: Space.edge
        y: 14
        width: parent.width - 2 * Space.edge
        spacing: Space.section

        Item {
            width: parent.width
            height: Math.max(titleColumn.height, rescan.height)
            Column {
                id: titleColumn
                width: parent.width - rescan.width - 6
                spacing: Space.tight
                Row {
                    spacing: Space.group
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Coding Agents Hub"
                        font: Type.headlineDemiBold
                        color: Brand.ink
                    }
                    StatusPill {
                        objectName: "connectedCount"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: sheet.agents.allCount > 0
                        text: sheet.agents.connectedDetectedCount + " of " + sheet.agents.detectedCount + " detected connected"
                        tint: sheet.agents.connectedDetectedCount > 0 ? Brand.live : Brand.muted
                    }
                }
                Text {
                    width: parent.width
                    text: "Active Box: " + sheet.model.activeBoxDisplayName + " ("
                          + sheet.model.abbreviateHome(sheet.model.workspacePath) + ")"
                    textFormat: Text.PlainText
                    font: Type.detail
                    color: Brand.muted
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            BrandButton {
                id: rescan
                objectName: "rescan"
                anchors.right: parent.right
                anchors.top: parent.top
                width: 28
                enabled: !sheet.agents.loading && !sheet.busy
                Accessible.name: "Re-scan installed agents"
                ToolTip.visible: hovered
                ToolTip.text: "Re-scan installed agents"
                contentItem: Item {
                    Symbol { anchors.centerIn: parent; name: "arrow.clockwise"; size: 12; color: Brand.ink }
                }
                onClicked: sheet.agents.loadAgents()
            }
        }

        Row {
            width: parent.width
            spacing: Space.related
            BrandButton {
                id: connectAll
                objectName: "connectAll"
                font: Type.detailMedium
                rightPadding: 7
                primary: true
                enabled: !sheet.busy && sheet.agents.detectedCount > 0
                leftPadding: 22
                text: "Connect All Detected"
                Symbol {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "bolt.fill"
                    size: 10
                    color: Brand.primaryLabel
                }
                onClicked: sheet.agents.connectAllDetectedAgents(sheet.defaultBulkProfile)
            }
            Rectangle {
                id: defaultMenuButton
                objectName: "defaultProfile"
                width: defaultLabel.implicitWidth + 14 + 10
                height: 26
                radius: Corner.control
                color: Brand.surface
                border.width: 1
                border.color: Brand.line
                Text {
                    id: defaultLabel
                    objectName: "defaultProfileLabel"
                    x: 7
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Default: " + GrantProfiles.profile(sheet.defaultBulkProfile).shortTitle
                    font: Type.detailMedium
                    color: Brand.ink
                }
                Symbol {
                    anchors.left: defaultLabel.right
                    anchors.leftMargin: Space.inline
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.down"
                    size: 8
                    bold: true
                    color: Brand.ink
                }
                TapHandler { onTapped: defaultMenu.popup(defaultMenuButton) }
                PlatformMenu {
                    id: defaultMenu
                    objectName: "defaultProfileMenu"
                    dark: Brand.dark
                    items: sheet.defaultMenuItems()
                    onTriggered: (key) => sheet.defaultBulkProfile = key
                }
            }
            // The rest of the row, between the two groups.
            Item {
                height: 1
                width: Math.max(0, parent.width - connectAll.width - defaultMenuButton.width - skills.width
                                   - copyMarkdown.width - copyJson.width - 5 * parent.spacing)
            }
            BrandButton {
                id: skills
                objectName: "installSkills"
                font: Type.detailMedium
                leftPadding: 8
                rightPadding: 7
                enabled: !sheet.busy
                text: "Install Skills"
                onClicked: sheet.agents.installAgentSkills()
            }
            BrandButton {
                id: copyMarkdown
                objectName: "copyAgentsMarkdown"
                font: Type.detailMedium
                rightPadding: 7
                leftPadding: 22
                text: "AGENTS.md"
                ToolTip.visible: hovered
                ToolTip.text: "Copy AGENTS.md shared-memory instructions"
                Symbol { x: 8; anchors.verticalCenter: parent.verticalCenter; name: "doc.on.doc"; size: 10; color: Brand.ink }
                onClicked: sheet.agents.copyAgentSnippet("agentsMarkdown", sheet.defaultBulkProfile)
            }
            BrandButton {
                id: copyJson
                objectName: "copyMcpJson"
                font: Type.detailMedium
                rightPadding: 7
                leftPadding: 22
                text: "MCP JSON"
                ToolTip.visible: hovered
                ToolTip.text: "Copy generic MCP JSON snippet"
                Symbol { x: 8; anchors.verticalCenter: parent.verticalCenter; name: "doc.on.doc"; size: 10; color: Brand.ink }
                onClicked: sheet.agents.copyAgentSnippet("mcpJSON", sheet.defaultBulkProfile)
            }
        }

        Item {
            width: parent.width
            height: filters.height
            Row {
                id: filters
                spacing: Space.related
                Repeater {
                    model: [
                        { tab: "all", title: "All (" + sheet.agents.allCount + ")" },
                        { tab: "detected", title: "Detected (" + sheet.agents.detectedCount + ")" },
                        { tab: "connected", title: "Connected (" + sheet.agents.connectedCount + ")" }
                    ]
                    delegate: Rectangle {
                        id: pill
                        required property var modelData
                        readonly property bool selected: sheet.agents.filter === modelData.tab
                        objectName: "filter-" + modelData.tab
                        width: pillText.implicitWidth + 18
                        height: pillText.implicitHeight + 8
                        radius: height / 2
                        color: selected ? Brand.primary : Brand.soft
                        Text {
                            id: pillText
                            anchors.centerIn: parent
                            text: pill.modelData.title
                            font: pill.selected ? Type.detailDemiBold : Type.detailMedium
                            color: pill.selected ? Brand.primaryLabel : Brand.muted
                        }
                        TapHandler { onTapped: sheet.agents.filter = pill.modelData.tab }
                    }
                }
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "5-tier scoped grants · atomic backups"
                font: Type.caption
                color: Brand.muted
            }
        }
    }

    Rectangle { id: topRule; y: header.y + header.height + 14; width: parent.width; height: 1; color: Brand.line }

    NoticeBanner {
        id: notice
        x: Space.edge
        y: topRule.y + 1 + (shown ? 10 : 0)
        width: parent.width - 2 * Space.edge
    }

    Flickable {
        id: list
        objectName: "agentList"
        anchors.top: notice.bottom
        anchors.bottom: bottomRule.top
        width: parent.width
        clip: true
        contentHeight: listColumn.height + 2 * Space.edge
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: listColumn
            x: Space.edge
            y: Space.edge
            width: list.width - 2 * Space.edge
            spacing: Space.group

            Row {
                objectName: "scanning"
                visible: sheet.agents.loading && sheet.agents.allCount === 0
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 36
                bottomPadding: 36
                spacing: Space.group
                Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Scanning installed coding agents…"; font: Type.body; color: Brand.muted }
            }

            Rectangle {
                objectName: "registryError"
                visible: !sheet.agents.loading && !!sheet.agents.error && sheet.agents.allCount === 0
                width: parent.width
                height: visible ? errorColumn.implicitHeight + 28 : 0
                radius: Corner.card
                color: Brand.surface
                border.width: 1
                border.color: Brand.line
                Column {
                    id: errorColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: Space.group
                    Row {
                        spacing: Space.related
                        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle.fill"; size: 12; color: Brand.warn; knockout: Brand.surface }
                        Text { text: "Couldn’t query agent registry"; font: Type.leadDemiBold; color: Brand.warn }
                    }
                    Text {
                        width: parent.width
                        text: sheet.agents.error
                        textFormat: Text.PlainText
                        font: Type.detail
                        color: Brand.muted
                        wrapMode: Text.Wrap
                    }
                    BrandButton { text: "Retry"; onClicked: sheet.agents.loadAgents() }
                }
            }

            Repeater {
                model: sheet.agents.shown
                delegate: AgentCard {
                    width: listColumn.width
                    agents: sheet.agents
                    model: sheet.model
                }
            }

            Text {
                objectName: "emptyList"
                visible: !(sheet.agents.loading && sheet.agents.allCount === 0)
                         && !(!!sheet.agents.error && sheet.agents.allCount === 0)
                         && sheet.agents.shown.count === 0
                width: parent.width
                topPadding: 24
                bottomPadding: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.agents.filter === "connected"
                      ? "No agents connected yet. Click “Connect All Detected” above or connect any tool below."
                      : "No agents match this filter."
                font: Type.body
                color: Brand.muted
            }
        }
    }

    Rectangle { id: bottomRule; anchors.bottom: footer.top; width: parent.width; height: 1; color: Brand.line }

    Column {
        id: footer
        anchors.bottom: parent.bottom
        x: Space.edge
        width: parent.width - 2 * Space.edge
        topPadding: Space.footer
        bottomPadding: Space.footer
        spacing: Space.group

        Row {
            width: parent.width
            spacing: Space.related
            Symbol { id: shield; name: "checkmark.shield.fill"; size: 11; color: Brand.live; y: 1 }
            Column {
                width: parent.width - shield.width - 6
                spacing: Space.tight
                Text {
                    text: "PROTECTED RULES (GUARDED IN AGENT & LOWER TIERS)"
                    font: Type.capsTiny
                    color: Brand.muted
                }
                Text {
                    objectName: "protectedRules"
                    width: parent.width
                    text: sheet.agents.rulesText
                    textFormat: Text.PlainText
                    font: Type.monoCaption
                    color: Brand.withOpacity(Brand.ink, 0.85)
                    wrapMode: Text.Wrap
                }
            }
        }
        Item {
            width: parent.width
            height: done.height
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Space.related
                Spinner { visible: sheet.busy; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "statusText"
                    text: sheet.busy ? CommandSession.busy : "Restart an agent after first connecting so it loads the MCP server."
                    font: Type.detail
                    color: Brand.muted
                }
            }
            BrandButton {
                id: done
                objectName: "done"
                anchors.right: parent.right
                primary: true
                text: "Done"
                onClicked: SheetRouter.activeSheet = ""
            }
        }
    }
}
