import QtQuick
import QtQuick.Layouts
import OltoDrive

// The overview of a ready drive: offline line, active box, drive state, the
// drive buttons, the conflicts and the hub buttons.
PaddedRow {
    id: block
    required property var view
    readonly property DriveModel model: view.model
    readonly property bool busy: CommandSession.busy !== ""
    readonly property drivePresentation presentation: view.presentation
    readonly property int agentsConnected: presentation.agentsConnected
    readonly property var conflicts: presentation.conflicts
    readonly property int staged: presentation.stagedCount

    function tint(name: string): color { return Brand[name] }

    ColumnLayout {
        width: parent.width
        spacing: Space.section

        // Lines and blocks that are not shown are not made.
        Loader {
            objectName: "offlineLine"
            active: !block.model.online
            visible: active
            sourceComponent: Row {
                spacing: Space.inline
                Symbol { name: "wifi.slash"; size: 11; color: Brand.muted; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Offline · local changes stay encrypted on this computer"
                    font: Type.detail
                    color: Brand.muted
                }
            }
        }

        Loader {
            objectName: "staleLine"
            active: !!block.model.overviewStale
            visible: active
            sourceComponent: Row {
                spacing: Space.inline
                Symbol { name: "exclamationmark.triangle.fill"; size: 11; color: Brand.warn; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Showing the last known state: the workspace is not answering"
                    font: Type.detail
                    color: Brand.warn
                }
            }
        }

        // Active box.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Space.inline
            RowLayout {
                Layout.fillWidth: true
                spacing: Space.group
                HelpButton {
                    objectName: "boxSwitcher"
                    help: "Switch or fork encrypted boxes (Ctrl+B)"
                    Layout.maximumWidth: 290
                    onClicked: block.view.openSheetInWindow(Sheets.make("boxes"))
                    contentItem: Rectangle {
                        implicitWidth: switcher.implicitWidth + 18
                        implicitHeight: switcher.implicitHeight + 10
                        radius: Corner.control
                        color: Brand.surface
                        border.width: 1
                        border.color: Brand.line
                        RowLayout {
                            id: switcher
                            anchors.fill: parent
                            anchors.leftMargin: Space.group
                            anchors.rightMargin: Space.group
                            spacing: Space.related
                            Symbol { name: "lock.fill"; size: 10; bold: true; color: Brand.accent; knockout: Brand.surface }
                            Text {
                                objectName: "boxName"
                                Layout.fillWidth: true
                                Layout.maximumWidth: 200
                                text: block.model.activeBoxDisplayName || "Default"
                                textFormat: Text.PlainText
                                font: Type.leadDemiBold
                                color: Brand.ink
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Text {
                                objectName: "boxCount"
                                visible: block.presentation.boxCount >= 2
                                text: "(" + block.presentation.boxCount + ")"
                                font: Type.monoDetail
                                color: Brand.muted
                            }
                            Symbol { name: "chevron.up.chevron.down"; size: 8.5; bold: true; color: Brand.muted }
                        }
                    }
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
                StatusPill {
                    objectName: "syncStatus"
                    text: block.presentation.syncText
                    tint: block.tint(block.presentation.syncTint)
                    fill: Brand.soft
                }
            }
            HelpButton {
                objectName: "profileChip"
                visible: block.presentation.profileChipText !== ""
                Layout.maximumWidth: parent.width
                help: "Inspect box template, MCP tools, and CLI shims (Ctrl+B)"
                onClicked: block.view.openSheetInWindow(Sheets.make("boxes"))
                contentItem: Rectangle {
                    implicitWidth: chipRow.implicitWidth + 16
                    implicitHeight: chipRow.implicitHeight + 6
                    radius: height / 2
                    color: Brand.withOpacity(Brand.soft, 0.75)
                    Row {
                        id: chipRow
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Space.inline
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: block.presentation.zeroBloat ? "sparkles" : "slider.horizontal.3"
                            size: 8.5
                            bold: true
                            color: block.presentation.zeroBloat ? Brand.live : Brand.accent
                        }
                        Text {
                            objectName: "profileChipText"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, block.width - 70)
                            text: block.presentation.profileChipText
                            textFormat: Text.PlainText
                            font: Type.monoCaptionMedium
                            color: Brand.muted
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.right"
                            size: 7.5
                            bold: true
                            color: Brand.muted
                            opacity: 0.75
                        }
                    }
                }
            }
        }

        // Drive state.
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Rectangle {
                objectName: "mountDot"
                width: 6.5
                height: 6.5
                radius: height / 2
                color: block.tint(block.presentation.mountTint)
            }
            Text {
                objectName: "mountState"
                text: block.presentation.mountStateText
                font: Type.bodyMedium
                color: Brand.ink
            }
            Text {
                Layout.fillWidth: true
                text: block.view.abbreviateHome(block.model.mountPath || "")
                textFormat: Text.PlainText
                font: Type.monoDetail
                color: Brand.muted
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            HelpButton {
                objectName: "stagedPill"
                visible: block.staged > 0
                help: block.presentation.stagedHelp
                onClicked: block.view.openSheetInWindow(Sheets.make("activity"))
                contentItem: StatusPill { text: block.staged + " staged"; tint: Brand.warn; fill: Brand.soft }
            }
            Text {
                objectName: "headRevision"
                visible: block.presentation.revisionText !== ""
                text: block.presentation.revisionText
                font: Type.monoDetailMedium
                color: Brand.muted
            }
        }

        // What keeps the drive from working, for as long as it lasts.
        Loader {
            objectName: "driveErrorLine"
            Layout.fillWidth: true
            active: !!block.model.driveError
            visible: active
            sourceComponent: RowLayout {
                spacing: Space.inline
                Symbol {
                    name: "exclamationmark.triangle.fill"
                    size: 11
                    color: Brand.warn
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: Space.tight
                }
                Text {
                    objectName: "driveErrorText"
                    Layout.fillWidth: true
                    text: block.model.driveError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font: Type.detail
                    color: Brand.warn
                }
            }
        }

        // Drive buttons.
        RowLayout {
            objectName: "driveButtons"
            Layout.fillWidth: true
            spacing: Space.related
            enabled: !block.busy
            BrandButton {
                objectName: "syncButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                primary: true
                text: block.model.online ? "Sync Now" : "Save Locally"
                enabled: block.presentation.canSync
                onClicked: block.model.sync()
            }
            BrandButton {
                objectName: "mountButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: block.presentation.mountButtonText
                onClicked: block.model.toggleMount()
            }
            BrandButton {
                objectName: "openButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Open"
                enabled: block.presentation.canOpen
                onClicked: block.model.openFolder()
            }
        }

        // Conflicts.
        Loader {
            objectName: "conflictsBox"
            active: block.conflicts.length > 0
            visible: active
            Layout.fillWidth: true
            sourceComponent: Rectangle {
                implicitHeight: conflictColumn.implicitHeight + 18
                radius: Corner.card
                color: Brand.withOpacity(Brand.warn, 0.08)
                ColumnLayout {
                    id: conflictColumn
                    x: 9
                    y: 9
                    width: parent.width - 18
                    spacing: Space.related
                    HelpButton {
                        objectName: "conflictsHeader"
                        Layout.fillWidth: true
                        onClicked: block.view.showConflicts = !block.view.showConflicts
                        contentItem: RowLayout {
                            spacing: Space.related
                            Symbol { name: "exclamationmark.triangle.fill"; size: 11.5; color: Brand.warn; knockout: Brand.paper }
                            Text {
                                objectName: "conflictsTitle"
                                text: block.presentation.conflictsTitle
                                font: Type.bodyDemiBold
                                color: Brand.warn
                            }
                            Symbol {
                                objectName: "conflictsChevron"
                                name: block.view.showConflicts ? "chevron.up" : "chevron.down"
                                size: 8.5
                                bold: true
                                color: Brand.warn
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    Repeater {
                        model: block.view.showConflicts ? block.conflicts : []
                        delegate: Rectangle {
                            id: conflictItem
                            required property var modelData
                            objectName: "conflictRow"
                            Layout.fillWidth: true
                            implicitHeight: conflictRow.implicitHeight + 16
                            radius: Corner.control
                            color: Brand.surface
                            border.width: 1
                            border.color: Brand.withOpacity(Brand.warn, 0.35)
                            RowLayout {
                                id: conflictRow
                                x: 8
                                y: 8
                                width: parent.width - 16
                                spacing: Space.group
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    spacing: Space.tight
                                    Text {
                                        Layout.fillWidth: true
                                        text: conflictItem.modelData.reasonText || ""
                                        textFormat: Text.PlainText
                                        font: Type.body
                                        color: Brand.ink
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        objectName: "conflictDetail"
                                        Layout.fillWidth: true
                                        text: conflictItem.modelData.detail
                                        textFormat: Text.PlainText
                                        font: Type.detail
                                        color: Brand.muted
                                        elide: Text.ElideRight
                                    }
                                }
                                QuietLink {
                                    objectName: "reviewConflict"
                                    Layout.alignment: Qt.AlignTop
                                    Layout.leftMargin: Space.inline
                                    text: "Review"
                                    onClicked: {
                                        const conflict = conflictItem.modelData
                                        block.view.inWindowDo(function () { block.view.conflicts.inspectConflict(conflict) })
                                    }
                                }
                                QuietLink {
                                    objectName: "discardConflict"
                                    Layout.alignment: Qt.AlignTop
                                    text: "Discard"
                                    onClicked: {
                                        const conflict = conflictItem.modelData
                                        block.view.inWindowDo(function () { block.view.conflicts.discarding = conflict })
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // Hub buttons.
        RowLayout {
            objectName: "featureButtons"
            Layout.fillWidth: true
            spacing: Space.related
            enabled: !block.busy
            FeatureButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Recall"
                symbol: "magnifyingglass"
                help: "Search shared agent memory (Ctrl+K)"
                onClicked: block.view.openSheetInWindow(Sheets.make("recall"))
            }
            FeatureButton {
                objectName: "agentsButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: block.agentsConnected >= 1 ? "Agents (" + block.agentsConnected + ")" : "Agents"
                symbol: "cpu"
                badgeLive: block.agentsConnected > 0
                help: "Connect coding agents (Ctrl+Shift+A)"
                onClicked: block.view.openSheetInWindow(Sheets.make("agents"))
            }
            FeatureButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Boxes"
                symbol: "shippingbox"
                help: "Manage encrypted boxes (Ctrl+B)"
                onClicked: block.view.openSheetInWindow(Sheets.make("boxes"))
            }
            FeatureButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Activity"
                symbol: "clock.arrow.circlepath"
                help: "Live activity & forward undo"
                onClicked: block.view.openSheetInWindow(Sheets.make("activity"))
            }
        }
    }
}
