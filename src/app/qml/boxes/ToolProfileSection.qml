pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// The inspector's tool profile: grant profile, MCP tools and command-line
// tools as the session's drafts, saved to the box or reset to its template.
// Saving and resetting share one flag, so one runs at a time.
ColumnLayout {
    id: section
    required property BoxesHubSession session
    readonly property bool busy: CommandSession.busy !== ""
    readonly property int catalogueTotal: Math.max(session.store.totalMcpToolCount, session.draftMcpTools.length)

    spacing: Space.section

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Space.inline
        RowLayout {
            Layout.fillWidth: true
            SectionCaption {
                text: "LEAST-PRIVILEGE GRANT PROFILE"
                color: Brand.muted
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "grantSummary"
                Layout.maximumWidth: section.width * 0.55
                text: section.session.draftGrant !== "" ? GrantProfiles.profile(section.session.draftGrant).summary
                                                      : "The box names a grant profile this app does not know: pick one"
                font: Type.caption
                color: section.session.draftGrant !== "" ? Brand.muted : Brand.warn
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.inline
            Repeater {
                model: GrantProfiles.all
                delegate: HelpButton {
                    id: grantChip
                    required property var modelData
                    readonly property bool selected: modelData.raw === section.session.draftGrant
                    objectName: "grant-" + modelData.raw
                    Accessible.name: modelData.shortTitle
                    help: modelData.summary
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: section.session.draftGrant = modelData.raw
                    contentItem: Rectangle {
                        implicitHeight: grantLabel.implicitHeight + 10
                        radius: Corner.inset
                        color: grantChip.selected ? Brand.primary : Brand.surface
                        border.width: grantChip.selected ? 0 : 1
                        border.color: Brand.line
                        Text {
                            id: grantLabel
                            anchors.centerIn: parent
                            text: grantChip.modelData.shortTitle
                            font: grantChip.selected ? Type.detailDemiBold : Type.detailMedium
                            color: grantChip.selected ? Brand.primaryLabel : Brand.ink
                        }
                    }
                }
            }
        }
    }

    McpToolSelectorView {
        objectName: "toolSelector"
        Layout.fillWidth: true
        store: section.session.store
        selectedTools: section.session.draftMcpTools
        showResetButton: true
        resetDisabled: section.session.savingTools || section.busy
        resetToTemplate: () => section.session.resetToolsToTemplate()
        onEdited: tools => section.session.draftMcpTools = tools
    }
    CliToolsChipEditor {
        Layout.fillWidth: true
        cliTools: section.session.draftCliTools
        onEdited: tools => section.session.draftCliTools = tools
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.withOpacity(Brand.line, 0.7) }
    RowLayout {
        Layout.fillWidth: true
        spacing: Space.group
        Text {
            objectName: "toolSummary"
            text: section.session.draftMcpTools.length + "/" + section.catalogueTotal + " MCP · "
                  + section.session.draftCliTools.length + " CLI · grant: " + (section.session.draftGrant || "unknown")
            font: Type.monoDetail
            color: Brand.muted
        }
        Item { Layout.fillWidth: true }
        Spinner { visible: section.session.savingTools; width: 13; height: 13 }
        BrandButton {
            objectName: "saveToolProfile"
            primary: true
            text: "Save Tool Profile"
            enabled: section.session.canSaveTools
            onClicked: section.session.saveToolProfile()
        }
    }
}
