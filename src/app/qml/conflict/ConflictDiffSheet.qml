pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// The review of one held-back agent commit: its operations one at a time
// against the head (a line diff for a text write, a card for the others),
// a decision per operation (keep local, keep the agent's, or a merged text
// edited here or in the user's editor), then one commit of all decisions,
// or the discard of the whole conflict after the same question the
// overview asks. The review's state lives in its session.
Item {
    id: sheet
    // ConflictReviewModel: the detail and the conflict actions.
    required property ConflictCommands conflicts
    // The conflict as the overview lists it; the detail's own when absent.
    required property var conflict

    readonly property var record: conflict || sheet.session.detailConflict
    readonly property bool guardrail: !!record.isInstructionGuardrail
    readonly property string actorName: record.actorDisplayName || "Agent"
    readonly property bool busy: CommandSession.busy !== ""
    readonly property string title: guardrail ? "Approve Protected Rule Change" : "Review Conflict"

    // The review's state, gone with the sheet.
    readonly property ConflictSession session: ConflictSession {
        commands: sheet.conflicts
        conflictId: sheet.conflict ? sheet.conflict.conflict_id : ""
        guardrail: sheet.guardrail
    }

    implicitWidth: WindowSize.conflictSheet.width
    implicitHeight: WindowSize.conflictSheet.height

    function close() {
        if (conflicts)
            conflicts.inspectedConflictDetail = null
        SheetRouter.activeSheet = ""
    }

    // Wherever the focus is in the window; a question open above takes its
    // own Escape.
    Shortcut {
        sequence: "Escape"
        enabled: !discardQuestion.opened && !instructionApproval.opened
        onActivated: sheet.close()
    }

    Rectangle { anchors.fill: parent; color: Brand.paper }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: Space.bar
            Layout.bottomMargin: Space.bar
            spacing: Space.section
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Space.tight
                RowLayout {
                    spacing: Space.group
                    Text {
                        objectName: "sheetTitle"
                        text: sheet.title
                        font: Type.headlineDemiBold
                        color: Brand.ink
                    }
                    StatusPill {
                        objectName: "guardrailPill"
                        visible: sheet.guardrail
                        text: "GUARDRAIL"
                        tint: Brand.green
                        fill: Brand.lime
                    }
                }
                Text {
                    objectName: "sheetReason"
                    Layout.fillWidth: true
                    text: sheet.actorName + " · " + (sheet.record.reasonText || sheet.session.reason)
                    textFormat: Text.PlainText
                    font: Type.body
                    color: Brand.warn
                    wrapMode: Text.Wrap
                }
            }
            BrandButton {
                objectName: "closeSheet"
                Layout.alignment: Qt.AlignTop
                text: "Close"
                onClicked: sheet.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }

        NoticeBanner {
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: shown ? 10 : 0
        }

        // Loading.
        Item {
            visible: !sheet.session.loaded
            Layout.fillWidth: true
            Layout.fillHeight: true
            Row {
                objectName: "loadingRow"
                anchors.centerIn: parent
                spacing: Space.group
                Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Loading conflict candidate…"
                    font: Type.body
                    color: Brand.muted
                }
            }
        }

        Flickable {
            id: scroll
            objectName: "detailScroll"
            visible: sheet.session.loaded
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight + 2 * Space.edge
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }

            ColumnLayout {
                id: body
                x: Space.edge
                y: Space.edge
                width: scroll.width - 2 * Space.edge
                spacing: Space.section

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Space.group
                    Text {
                        objectName: "revisionLine"
                        text: sheet.session.revisionLine
                        textFormat: Text.PlainText
                        font: Type.monoDetail
                        color: Brand.muted
                    }
                    StatusPill {
                        objectName: "operationCount"
                        visible: sheet.session.count >= 2
                        text: sheet.session.count + " operations"
                        tint: Brand.accent
                        fill: Brand.soft
                    }
                    Item { Layout.fillWidth: true }
                    QuietLink {
                        objectName: "allLocal"
                        visible: sheet.session.count >= 2
                        text: "All Local"
                        onClicked: sheet.session.allLocal()
                    }
                    QuietLink {
                        objectName: "allAgent"
                        visible: sheet.session.count >= 2
                        text: "All Agent"
                        onClicked: sheet.session.allAgent()
                    }
                }

                Flickable {
                    id: chipsFlick
                    objectName: "chips"
                    visible: sheet.session.count >= 2
                    Layout.fillWidth: true
                    implicitHeight: chipRow.implicitHeight
                    contentWidth: chipRow.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // The selected chip scrolls into view.
                    function reveal() {
                        const chip = chipRepeater.itemAt(sheet.session.selectedIndex)
                        if (!chip || width <= 0)
                            return
                        if (chip.x < contentX)
                            contentX = chip.x
                        else if (chip.x + chip.width > contentX + width)
                            contentX = chip.x + chip.width - width
                    }
                    onWidthChanged: reveal()
                    onContentWidthChanged: reveal()
                    Connections {
                        target: sheet.session
                        function onChanged() { Qt.callLater(chipsFlick.reveal) }
                    }
                    Row {
                        id: chipRow
                        spacing: Space.related
                        Repeater {
                            id: chipRepeater
                            model: sheet.session.count >= 2 ? sheet.session.operations : null
                            delegate: OperationChip {
                                required property int index
                                objectName: "chip" + index
                                onClicked: sheet.session.select(index)
                            }
                        }
                    }
                }

                Text {
                    objectName: "noOperations"
                    visible: !sheet.session.hasSelection
                    Layout.topMargin: 20
                    Layout.bottomMargin: 20
                    text: "This conflict contains no candidate operations."
                    font: Type.body
                    color: Brand.muted
                }

                // The selected operation.
                ColumnLayout {
                    id: panel
                    visible: sheet.session.hasSelection
                    Layout.fillWidth: true
                    spacing: Space.group
                    readonly property conflictOperation op: sheet.session.selectedOperation
                    readonly property string decision: sheet.session.selectedDecision

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Space.group
                        StatusPill {
                            objectName: "operationBadge"
                            text: panel.op.badge
                            tint: panel.op.deletion ? Brand.warn : Brand.accent
                            fill: Brand.soft
                        }
                        Text {
                            objectName: "operationPath"
                            Layout.fillWidth: true
                            text: panel.op.displayPath
                            textFormat: Text.PlainText
                            font: Type.monoBodyDemiBold
                            color: Brand.ink
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                        Row {
                            spacing: Space.inline
                            DecisionPill {
                                objectName: "keepLocal"
                                text: "Keep Local"
                                active: panel.decision === "keepLocal"
                                onClicked: sheet.session.keepLocal()
                            }
                            DecisionPill {
                                objectName: "keepAgent"
                                visible: panel.op.kind !== "writeUpload"
                                // Nothing readable to take from the agent.
                                enabled: sheet.session.agentKeepable
                                opacity: enabled ? 1 : 0.48
                                text: sheet.session.agentTitle
                                active: panel.decision === "keepAgent"
                                onClicked: sheet.session.keepAgent()
                            }
                            DecisionPill {
                                objectName: "editMerged"
                                visible: sheet.session.selectedIsTextWrite
                                text: "Edit Merged"
                                active: panel.decision === "edited" || sheet.session.showMergedEditor
                                onClicked: sheet.session.editMerged()
                            }
                        }
                    }

                    SideBySideDiff {
                        objectName: "sideBySideDiff"
                        visible: sheet.session.selectedIsTextWrite && !sheet.session.showMergedEditor
                        Layout.fillWidth: true
                        local: sheet.session.localText
                        agent: panel.op.agentText
                        loadingLocal: sheet.session.loadingLocal
                        localUnreadable: sheet.session.localUnreadable
                        actorName: sheet.actorName
                    }

                    ColumnLayout {
                        objectName: "mergedEditor"
                        visible: sheet.session.selectedIsTextWrite && sheet.session.showMergedEditor
                        Layout.fillWidth: true
                        spacing: Space.inline
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: "Editing merged content for " + panel.op.effectivePath
                                textFormat: Text.PlainText
                                font: Type.detail
                                color: Brand.muted
                                elide: Text.ElideMiddle
                            }
                            QuietLink {
                                objectName: "reloadExternal"
                                visible: sheet.session.externalOpened
                                text: "Reload External File"
                                onClicked: sheet.session.reloadExternal()
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 290
                            radius: Corner.control
                            color: Brand.surface
                            border.width: 1
                            border.color: mergedArea.activeFocus ? Brand.accent : Brand.line
                            FocusRing { shown: mergedArea.activeFocus }
                            C.ScrollView {
                                anchors.fill: parent
                                anchors.margins: Space.related
                                C.TextArea {
                                    id: mergedArea
                                    objectName: "mergedText"
                                    text: sheet.session.mergedText
                                    font: Type.monoDetail
                                    color: Brand.ink
                                    selectByMouse: true
                                    wrapMode: TextEdit.NoWrap
                                    background: null
                                    // Every change typed here makes the decision an edit.
                                    onTextChanged: {
                                        if (visible)
                                            sheet.session.setMergedText(text)
                                    }
                                }
                            }
                        }
                    }

                    OperationCard {
                        objectName: "operationCard"
                        visible: sheet.session.hasSelection && !sheet.session.selectedIsTextWrite
                        Layout.fillWidth: true
                        op: panel.op
                        localText: sheet.session.localText
                    }
                }
            }
        }

        Rectangle { visible: sheet.session.loaded; Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }

        // Footer.
        RowLayout {
            visible: sheet.session.loaded
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: Space.footer
            Layout.bottomMargin: Space.footer
            spacing: Space.group
            BrandButton {
                objectName: "discardConflict"
                text: "Discard Conflict"
                enabled: !sheet.busy
                onClicked: sheet.conflicts.discarding = sheet.record
            }
            BrandButton {
                objectName: "openMerged"
                visible: sheet.session.selectedIsTextWrite
                text: "Open Merged in Editor"
                onClicked: sheet.session.openMergedInEditor()
            }
            Item { Layout.fillWidth: true }
            Spinner {
                visible: sheet.busy
                width: 15
                height: 15
            }
            Text {
                objectName: "busyText"
                visible: sheet.busy
                text: CommandSession.busy
                font: Type.detail
                color: Brand.muted
            }
            BrandButton {
                objectName: "commit"
                primary: true
                text: sheet.session.commitTitle
                enabled: sheet.session.count > 0 && !sheet.busy
                onClicked: sheet.session.commit(false)
            }
        }
    }

    DiscardConfirmation {
        id: discardQuestion
        objectName: "sheetDiscardConfirmation"
        conflicts: sheet.conflicts
    }

    Confirmation {
        id: instructionApproval
        objectName: "instructionApproval"
        title: "Commit changes to agent instructions?"
        message: "Your decisions change files that instruct coding agents, such as AGENTS.md. Commit them only if you trust these instructions."
        confirmText: "Approve and Commit"
        confirmName: "approveInstructions"
        cancelName: "cancelInstructions"
        confirmEnabled: !sheet.busy
        readonly property bool needed: !!sheet.conflicts && !!sheet.conflicts.instructionApprovalNeeded
        onNeededChanged: needed ? open() : close()
        onConfirmed: {
            close()
            sheet.session.commit(true)
        }
    }
}
