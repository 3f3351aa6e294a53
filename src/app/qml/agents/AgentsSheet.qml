import QtQuick
import QtQuick.Controls
import OltoDrive

// "Coding Agents Hub": the outside coding agents of the agents report,
// filtered by all, detected or connected; connects every detected agent
// under one tier, installs the skills, copies the snippets, and shows the
// protected rule files. The tier map and the filter live while it is shown.
Item {
    id: sheet
    property var model
    property var agents
    readonly property string title: "Coding Agents Hub"

    // Agent id to the tier word picked or seeded for it.
    property var selectedProfiles: ({})
    property string defaultBulkProfile: "agent"
    property string filter: "all"

    readonly property var report: agents ? agents.report : null
    readonly property var allAgents: report && report.agents ? report.agents : []
    readonly property var detectedAgents: allAgents.filter(agent => agent.detected)
    readonly property var connectedAgents: allAgents.filter(agent => agent.connected)
    readonly property int connectedDetectedCount: allAgents.filter(agent => agent.detected && agent.connected).length
    readonly property var shownAgents: filter === "detected" ? detectedAgents
                                     : filter === "connected" ? connectedAgents : allAgents
    readonly property bool busy: CommandSession.busy !== ""
    readonly property string rulesText: {
        const rules = report && report.protected_rules && report.protected_rules.length > 0
            ? report.protected_rules : (agents ? agents.defaultProtectedRules : [])
        return rules.join("  ·  ")
    }

    implicitWidth: WindowSize.agentsSheet.width
    implicitHeight: WindowSize.agentsSheet.height

    // A changed list seeds the tiers; the first one shown does not.
    property string seededFrom: ""
    onAllAgentsChanged: {
        const key = JSON.stringify(allAgents)
        if (seededFrom !== "" && key !== seededFrom)
            selectedProfiles = agents.seedTiers(selectedProfiles)
        seededFrom = key
    }
    Component.onCompleted: agents.loadAgents()

    function pickTier(id, profile) {
        const next = Object.assign({}, selectedProfiles)
        next[id] = profile
        selectedProfiles = next
    }

    function profileInfo(word) {
        for (const profile of agents.profiles) {
            if (profile.raw === word)
                return profile
        }
        return null
    }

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
        spacing: Space.block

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
                        visible: sheet.allAgents.length > 0
                        text: sheet.connectedDetectedCount + " of " + sheet.detectedAgents.length + " detected connected"
                        tint: sheet.connectedDetectedCount > 0 ? Brand.live : Brand.muted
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
                rightPadding: 8
                primary: true
                enabled: !sheet.busy && sheet.detectedAgents.length > 0
                leftPadding: 24
                text: "Connect All Detected"
                Symbol {
                    x: 9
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
                width: defaultLabel.implicitWidth + 16 + 12
                height: 26
                radius: 7
                color: Brand.surface
                border.width: 1
                border.color: Brand.line
                Text {
                    id: defaultLabel
                    objectName: "defaultProfileLabel"
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Default: " + (sheet.profileInfo(sheet.defaultBulkProfile) || {}).shortTitle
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
            Item {
                height: 1
                width: Math.max(4, parent.width - connectAll.width - defaultMenuButton.width - skills.width
                                   - copyMarkdown.width - copyJson.width - 5 * parent.spacing)
            }
            BrandButton {
                id: skills
                objectName: "installSkills"
                font: Type.detailMedium
                rightPadding: 8
                enabled: !sheet.busy
                text: "Install Skills"
                onClicked: sheet.agents.installAgentSkills()
            }
            BrandButton {
                id: copyMarkdown
                objectName: "copyAgentsMarkdown"
                font: Type.detailMedium
                rightPadding: 8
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
                rightPadding: 8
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
                        { tab: "all", title: "All (" + sheet.allAgents.length + ")" },
                        { tab: "detected", title: "Detected (" + sheet.detectedAgents.length + ")" },
                        { tab: "connected", title: "Connected (" + sheet.connectedAgents.length + ")" }
                    ]
                    delegate: Rectangle {
                        id: pill
                        required property var modelData
                        readonly property bool selected: sheet.filter === modelData.tab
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
                        TapHandler { onTapped: sheet.filter = pill.modelData.tab }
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
                visible: sheet.agents.loading && sheet.allAgents.length === 0
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 36
                bottomPadding: 36
                spacing: Space.group
                Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Scanning installed coding agents…"; font: Type.body; color: Brand.muted }
            }

            Rectangle {
                objectName: "registryError"
                visible: !sheet.agents.loading && !!sheet.agents.error && sheet.allAgents.length === 0
                width: parent.width
                height: visible ? errorColumn.implicitHeight + 28 : 0
                radius: 8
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
                model: sheet.shownAgents
                delegate: AgentCard {
                    required property var modelData
                    width: listColumn.width
                    agent: modelData
                    agents: sheet.agents
                    model: sheet.model
                    chosen: sheet.selectedProfiles[modelData.id] || ""
                    onTierPicked: (profile) => sheet.pickTier(modelData.id, profile)
                }
            }

            Text {
                objectName: "emptyList"
                visible: !(sheet.agents.loading && sheet.allAgents.length === 0)
                         && !(!!sheet.agents.error && sheet.allAgents.length === 0)
                         && sheet.shownAgents.length === 0
                width: parent.width
                topPadding: 24
                bottomPadding: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.filter === "connected"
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
                    text: sheet.rulesText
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
