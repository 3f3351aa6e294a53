pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OltoDrive
import "ToolSelection.js" as ToolSelection

// Edits an MCP tool allow-list against the store's catalogue, by group, by
// preset and tool by tool. The selection is the caller's: every change goes
// out through `edited` with the new list of names.
ColumnLayout {
    id: selector

    required property BoxesHubStore store
    property var selectedTools: []
    property bool showResetButton: false
    property bool resetDisabled: false
    // The caller's reset action; without one there is no reset link.
    property var resetToTemplate: null
    signal edited(var tools)

    // A selection holding names outside the catalogue raises the total, so
    // active never exceeds it. The store is null for a moment while a caller
    // builds the selector.
    // The reset link and its separator show together, also in a panel laid
    // out while it folds open.
    readonly property bool canReset: showResetButton && typeof resetToTemplate === "function"
    readonly property int activeCount: selectedTools.length
    readonly property int totalCount: Math.max(store ? store.allMcpTools.length : 0, activeCount)
    readonly property int strippedCount: totalCount - activeCount
    readonly property var groups: store ? store.groupedMcpTools(selectedTools) : []

    spacing: Space.group

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.related
        SectionCaption { text: "MCP TOOL SURFACE" }
        MonoMetricPill {
            objectName: "activeCount"
            text: selector.activeCount + " / " + selector.totalCount + " active"
            tint: Brand.accent
            fill: Brand.soft
        }
        MonoMetricPill {
            objectName: "strippedCount"
            visible: selector.strippedCount >= 1
            text: selector.strippedCount + " stripped"
            tint: Brand.live
            fill: Brand.withOpacity(Brand.live, 0.11)
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        PresetLink {
            objectName: "minimal5"
            text: "Minimal 5"
            help: "Enable only the 5 minimal vault tools"
            onClicked: selector.edited(selector.store.minimal5Preset())
        }
        Text { text: "·"; color: Brand.line }
        PresetLink {
            objectName: "readOnly6"
            text: "Read-Only 6"
            help: "Enable only the 6 read-only research & recall tools"
            onClicked: selector.edited(selector.store.readOnly6Preset())
        }
        Text {
            visible: selector.canReset
            text: "·"
            color: Brand.line
        }
        PresetLink {
            id: resetLink
            objectName: "resetToTemplate"
            visible: selector.canReset
            enabled: !selector.resetDisabled
            text: "Reset to Template"
            help: "Restore this box's default template tool surface"
            onClicked: selector.resetToTemplate()
        }
    }

    Rectangle {
        objectName: "noCatalogue"
        visible: selector.groups.length === 0
        Layout.fillWidth: true
        implicitHeight: noCatalogueText.implicitHeight + 16
        radius: Corner.inset
        color: Brand.paper
        Text {
            id: noCatalogueText
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            text: "No MCP tool catalog loaded yet. Refresh templates or save custom tools directly."
            font: Type.detail
            color: Brand.muted
            wrapMode: Text.Wrap
        }
    }

    Repeater {
        model: selector.groups
        delegate: Rectangle {
            id: groupCard
            required property var modelData
            readonly property list<string> names: ToolSelection.toolNames(modelData.tools)
            readonly property int onCount: names.filter(function (name) {
                return ToolSelection.has(selector.selectedTools, name)
            }).length
            readonly property bool fullySelected: onCount === names.length

            objectName: "group-" + modelData.key
            Layout.fillWidth: true
            implicitHeight: groupColumn.implicitHeight + 16
            radius: Corner.control
            color: Brand.withOpacity(Brand.paper, 0.65)
            border.width: 1
            border.color: Brand.withOpacity(Brand.line, 0.75)

            ColumnLayout {
                id: groupColumn
                x: 8
                y: 8
                width: parent.width - 16
                spacing: Space.inline
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Space.related
                    SectionCaption {
                        text: groupCard.modelData.label.toUpperCase()
                        font: Type.capsTinyNarrow
                    }
                    Text {
                        objectName: "groupCount"
                        text: groupCard.onCount + "/" + groupCard.names.length
                        font: Type.monoTiny
                        color: Brand.withOpacity(Brand.muted, 0.8)
                    }
                    Item { Layout.fillWidth: true }
                    HelpButton {
                        objectName: "groupSwitch"
                        Accessible.name: switchLabel.text
                        contentItem: Text {
                            id: switchLabel
                            text: groupCard.fullySelected ? "None" : "All"
                            font: Type.captionMedium
                            color: Brand.accent
                        }
                        onClicked: selector.edited(groupCard.fullySelected
                                                   ? ToolSelection.withoutAll(selector.selectedTools, groupCard.names)
                                                   : ToolSelection.withAll(selector.selectedTools, groupCard.names))
                    }
                }
                FlowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    spacing: Space.inline
                    lineSpacing: 5
                    Repeater {
                        model: groupCard.modelData.tools
                        delegate: HelpButton {
                            id: chip
                            required property var modelData
                            readonly property bool on: ToolSelection.has(selector.selectedTools, modelData.name)
                            objectName: "tool-" + modelData.name
                            help: ToolSelection.helpText(modelData)
                            Accessible.name: modelData.name
                            Accessible.checkable: true
                            Accessible.checked: on
                            contentItem: Rectangle {
                                implicitWidth: chipRow.implicitWidth + 14
                                implicitHeight: chipRow.implicitHeight + 7
                                radius: Corner.inset
                                color: chip.on ? Brand.surface : Brand.paper
                                border.width: 1
                                border.color: chip.on ? Brand.withOpacity(Brand.accent, 0.55) : Brand.line
                                Row {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: Space.inline
                                    Symbol {
                                        name: chip.on ? "checkmark.circle.fill" : "circle"
                                        size: 9.5
                                        color: chip.on ? Brand.ink : Brand.muted
                                        knockout: chip.on ? Brand.surface : Brand.paper
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Text {
                                        text: chip.modelData.name
                                        textFormat: Text.PlainText
                                        font: chip.on ? Type.monoCaptionMedium : Type.monoCaption
                                        color: chip.on ? Brand.ink : Brand.muted
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                            }
                            onClicked: selector.edited(ToolSelection.toggled(selector.selectedTools, modelData.name))
                        }
                    }
                }
            }
        }
    }
}
