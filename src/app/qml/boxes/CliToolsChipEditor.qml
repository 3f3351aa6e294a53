pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OltoDrive
import "CliTools.js" as CliTools

// Edits a list of CLI binary names as removable chips. The list is the
// caller's: every change goes out through `edited` with the new list.
ColumnLayout {
    id: editor

    property var cliTools: []
    signal edited(var tools)

    readonly property list<string> suggestions: CliTools.suggestions(cliTools)

    function addDraftTool() {
        const tools = CliTools.withTyped(cliTools, entry.text)
        entry.text = ""
        if (tools !== cliTools)
            edited(tools)
    }
    function appendTool(name) {
        const tools = CliTools.appended(cliTools, name)
        if (tools !== cliTools)
            edited(tools)
    }

    spacing: Space.related

    RowLayout {
        spacing: Space.related
        SectionCaption { text: "ISOLATED CLI SHIMS" }
        MonoMetricPill {
            objectName: "shimCount"
            text: editor.cliTools.length > 0 ? editor.cliTools.length + " shimmed" : "0 runtimes · Zero Bloat"
            icon: editor.cliTools.length > 0 ? "" : "sparkles"
            tint: editor.cliTools.length > 0 ? Brand.ink : Brand.live
            fill: editor.cliTools.length > 0 ? Brand.soft : Brand.withOpacity(Brand.live, 0.11)
        }
        Item { Layout.fillWidth: true }
        QuietLink {
            objectName: "clearAll"
            visible: editor.cliTools.length > 0
            text: "Clear all"
            onClicked: editor.edited([])
        }
    }

    FlowLayout {
        objectName: "chips"
        visible: editor.cliTools.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        spacing: Space.inline
        lineSpacing: 5
        Repeater {
            model: editor.cliTools
            delegate: Rectangle {
                id: cliChip
                required property string modelData
                implicitWidth: chipRow.implicitWidth + 12
                implicitHeight: chipRow.implicitHeight + 6
                radius: Corner.inset
                color: Brand.surface
                border.width: 1
                border.color: Brand.line
                Row {
                    id: chipRow
                    x: 7
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Space.inline
                    Symbol {
                        name: "terminal"
                        size: 8.5
                        bold: true
                        color: Brand.accent
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: cliChip.modelData
                        textFormat: Text.PlainText
                        font: Type.monoDetailMedium
                        color: Brand.ink
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    HelpButton {
                        objectName: "remove-" + cliChip.modelData
                        help: "Remove " + cliChip.modelData
                        Accessible.name: help
                        anchors.verticalCenter: parent.verticalCenter
                        contentItem: Item {
                            implicitWidth: cross.implicitWidth + 4
                            implicitHeight: cross.implicitHeight + 4
                            Symbol {
                                id: cross
                                anchors.centerIn: parent
                                name: "xmark"
                                size: 8
                                bold: true
                                color: Brand.muted
                            }
                        }
                        onClicked: editor.edited(CliTools.without(editor.cliTools, cliChip.modelData))
                    }
                }
            }
        }
    }

    RowLayout {
        spacing: Space.related
        Layout.fillWidth: true
        BrandTextField {
            id: entry
            objectName: "entry"
            Layout.fillWidth: true
            placeholderText: "Add CLI binary (e.g. git, cargo, uv, rg)…"
            font: Type.monoBody
            onAccepted: editor.addDraftTool()
        }
        BrandButton {
            objectName: "add"
            text: "Add"
            enabled: entry.text.trim() !== ""
            onClicked: editor.addDraftTool()
        }
    }

    RowLayout {
        visible: editor.suggestions.length > 0
        spacing: Space.inline
        Layout.fillWidth: true
        Text {
            text: "Quick add:"
            font: Type.caption
            color: Brand.muted
        }
        Flickable {
            Layout.fillWidth: true
            Layout.preferredHeight: quickRow.implicitHeight
            contentWidth: quickRow.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: quickRow
                spacing: Space.inline
                Repeater {
                    objectName: "quickAdd"
                    model: editor.suggestions.slice(0, 7)
                    delegate: HelpButton {
                        id: quickChip
                        required property string modelData
                        objectName: "quick-" + modelData
                        Accessible.name: "Add " + modelData
                        contentItem: Rectangle {
                            implicitWidth: quickLabel.implicitWidth + 12
                            implicitHeight: quickLabel.implicitHeight + 4
                            radius: Corner.field
                            color: Brand.paper
                            border.width: 1
                            border.color: Brand.withOpacity(Brand.line, 0.8)
                            Text {
                                id: quickLabel
                                anchors.centerIn: parent
                                text: "+ " + quickChip.modelData
                                font: Type.monoCaptionMedium
                                color: Brand.muted
                            }
                        }
                        onClicked: editor.appendTool(quickChip.modelData)
                    }
                }
            }
        }
    }
}
