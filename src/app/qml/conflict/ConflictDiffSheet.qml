import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive
import "ConflictText.js" as ConflictText

// The review of one held-back agent commit: its operations one at a time
// against the head (a line diff for a text write, a card for the others),
// a decision per operation (keep local, keep the agent's, or a merged text
// edited here or in the user's editor), then one commit of all decisions,
// or the discard of the whole conflict after the same question the
// overview asks.
Item {
    id: sheet
    // DriveModel: busy, notice, activeSheet.
    property var model
    // ConflictReviewModel: the detail and the conflict actions.
    property var conflicts
    // The conflict as the overview lists it; the detail's own when absent.
    property var conflict

    readonly property var inspected: conflicts ? conflicts.inspectedConflictDetail : null
    // A detail of another conflict than this sheet's is not shown.
    readonly property var detail: inspected && (!conflict || inspected.conflict_id === conflict.conflict_id)
                                  ? inspected : null
    readonly property var record: conflict || (detail ? detail.conflict : null) || ({})
    readonly property bool guardrail: !!record.isInstructionGuardrail
    readonly property string actorName: record.actorDisplayName || "Agent"
    readonly property var ops: ConflictText.operations(detail)
    readonly property var selectedOp: selectedOpIndex >= 0 && selectedOpIndex < ops.length ? ops[selectedOpIndex] : null
    readonly property bool busy: !!model && !!model.busy
    readonly property string title: guardrail ? "Approve Protected Rule Change" : "Review Conflict"

    // View state, gone with the sheet.
    property int selectedOpIndex: 0
    property var decisions: ({})
    property var localTextByIndex: ({})
    // Positions whose head text could not be read.
    property var unreadableByIndex: ({})
    property bool loadingLocal: false
    property bool showMergedEditor: false
    // Positions whose merged text was handed to the user's editor.
    property var externalByIndex: ({})
    property var seededConflictID: null
    // Head reads on their way: request number to position.
    property var pendingReads: ({})

    implicitWidth: 700
    implicitHeight: 560

    onDetailChanged: seed()
    Component.onCompleted: seed()

    function close() {
        if (conflicts)
            conflicts.inspectedConflictDetail = null
        model.activeSheet = ""
    }

    function seed() {
        if (!detail || seededConflictID === detail.conflict_id)
            return
        // From the detail itself: `ops` may not have followed it yet.
        const operations = ConflictText.operations(detail)
        seededConflictID = detail.conflict_id
        selectedOpIndex = 0
        localTextByIndex = {}
        unreadableByIndex = {}
        externalByIndex = {}
        pendingReads = {}
        decisions = ConflictText.allAgent(operations)
        if (operations.length > 0)
            loadLocalIfNeeded(operations[0], 0)
    }

    function loadLocalIfNeeded(op, index) {
        if (localTextByIndex[index] !== undefined)
            return
        const path = op.effectivePath
        if (path === undefined || path === "")
            return
        if (!op.isTextWrite && op.kind !== "delete")
            return
        loadingLocal = true
        const request = conflicts.readHeadFileContent(path)
        pendingReads = ConflictText.withEntry(pendingReads, request, { index: index, conflictId: seededConflictID })
    }

    Connections {
        target: sheet.conflicts || null
        ignoreUnknownSignals: true
        function onHeadFileContentRead(request, content) {
            const pending = sheet.pendingReads[request]
            if (pending === undefined)
                return
            sheet.loadingLocal = false
            if (pending.conflictId !== sheet.seededConflictID)
                return
            const unreadable = content === null || content === undefined
            sheet.localTextByIndex = ConflictText.withEntry(sheet.localTextByIndex, pending.index,
                                                            unreadable ? "" : content)
            sheet.unreadableByIndex = ConflictText.withEntry(sheet.unreadableByIndex, pending.index, unreadable)
        }
    }

    function decide(index, decision, text) {
        decisions = ConflictText.withEntry(decisions, index, text === undefined ? { decision: decision }
                                                                                : { decision: decision, text: text })
    }

    function selectOperation(index) {
        selectedOpIndex = index
        showMergedEditor = false
        loadLocalIfNeeded(ops[index], index)
    }

    function mergedText(index) {
        return ConflictText.mergedText(decisions, index, ops[index])
    }

    function editMerged(index) {
        if (ConflictText.effective(decisions, index) !== "edited")
            decide(index, "edited", ConflictText.or(ops[index].decodedUTF8, ""))
        showMergedEditor = true
    }

    function openMergedInEditor() {
        const index = selectedOpIndex
        const op = ops[index]
        const path = conflicts.openConflictMergedInEditor(index, mergedText(index),
                                                         ConflictText.or(op.effectivePath, "merged.txt"))
        externalByIndex = ConflictText.withEntry(externalByIndex, index, path !== "")
        showMergedEditor = true
    }

    function reloadExternal(index) {
        const text = conflicts.readMergedFile(index)
        if (text !== null && text !== undefined)
            decide(index, "edited", text)
    }

    function commit() {
        conflicts.resolveConflictOperations(detail.conflict_id, decisions, false)
    }

    Keys.onEscapePressed: close()
    focus: true

    Rectangle { anchors.fill: parent; color: Brand.paper }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 3
                RowLayout {
                    spacing: 8
                    Text {
                        objectName: "sheetTitle"
                        text: sheet.title
                        font: Brand.ql(15, Font.DemiBold)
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
                    text: sheet.actorName + " · " + (sheet.record.reason || (sheet.detail ? sheet.detail.reason : ""))
                    textFormat: Text.PlainText
                    font: Brand.ql(11.5)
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
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: shown ? 10 : 0
            model: sheet.model
        }

        // Loading.
        Item {
            visible: !sheet.detail
            Layout.fillWidth: true
            Layout.fillHeight: true
            Row {
                objectName: "loadingRow"
                anchors.centerIn: parent
                spacing: 8
                Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Loading conflict candidate…"
                    font: Brand.ql(11.5)
                    color: Brand.muted
                }
            }
        }

        Flickable {
            id: scroll
            objectName: "detailScroll"
            visible: !!sheet.detail
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight + 36
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }

            ColumnLayout {
                id: body
                x: 18
                y: 18
                width: scroll.width - 36
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        objectName: "revisionLine"
                        text: sheet.detail ? ConflictText.revisionLine(sheet.detail) : ""
                        textFormat: Text.PlainText
                        font: Brand.qlMono(10.5)
                        color: Brand.muted
                    }
                    StatusPill {
                        objectName: "operationCount"
                        visible: sheet.ops.length >= 2
                        text: sheet.ops.length + " operations"
                        tint: Brand.accent
                        fill: Brand.soft
                    }
                    Item { Layout.fillWidth: true }
                    QuietLink {
                        objectName: "allLocal"
                        visible: sheet.ops.length >= 2
                        text: "All Local"
                        onClicked: sheet.decisions = ConflictText.allLocal(sheet.ops)
                    }
                    QuietLink {
                        objectName: "allAgent"
                        visible: sheet.ops.length >= 2
                        text: "All Agent"
                        onClicked: sheet.decisions = ConflictText.allAgent(sheet.ops)
                    }
                }

                Flickable {
                    id: chipsFlick
                    objectName: "chips"
                    visible: sheet.ops.length >= 2
                    Layout.fillWidth: true
                    implicitHeight: chipRow.implicitHeight
                    contentWidth: chipRow.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // The selected chip scrolls into view.
                    function reveal() {
                        const chip = chipRepeater.itemAt(sheet.selectedOpIndex)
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
                        target: sheet
                        function onSelectedOpIndexChanged() { Qt.callLater(chipsFlick.reveal) }
                    }
                    Row {
                        id: chipRow
                        spacing: 6
                        Repeater {
                            id: chipRepeater
                            model: sheet.ops.length >= 2 ? sheet.ops : []
                            delegate: OperationChip {
                                required property var modelData
                                required property int index
                                objectName: "chip" + index
                                op: modelData
                                selected: index === sheet.selectedOpIndex
                                decision: ConflictText.effective(sheet.decisions, index)
                                onClicked: sheet.selectOperation(index)
                            }
                        }
                    }
                }

                Text {
                    objectName: "noOperations"
                    visible: !sheet.selectedOp
                    Layout.topMargin: 20
                    Layout.bottomMargin: 20
                    text: "This conflict contains no candidate operations."
                    font: Brand.ql(11.5)
                    color: Brand.muted
                }

                // The selected operation.
                ColumnLayout {
                    id: panel
                    visible: !!sheet.selectedOp
                    Layout.fillWidth: true
                    spacing: 8
                    readonly property var op: sheet.selectedOp || ({})
                    readonly property int index: sheet.selectedOpIndex
                    readonly property string decision: ConflictText.effective(sheet.decisions, index)

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        StatusPill {
                            objectName: "operationBadge"
                            text: panel.op.badge || ""
                            tint: panel.op.kind === "delete" ? Brand.warn : Brand.accent
                            fill: Brand.soft
                        }
                        Text {
                            objectName: "operationPath"
                            Layout.fillWidth: true
                            text: panel.op.displayPath || ""
                            textFormat: Text.PlainText
                            font: Brand.qlMono(11.5, Font.DemiBold)
                            color: Brand.ink
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                        Row {
                            spacing: 4
                            DecisionPill {
                                objectName: "keepLocal"
                                text: "Keep Local"
                                active: panel.decision === "keepLocal"
                                onClicked: {
                                    sheet.decide(panel.index, "keepLocal")
                                    sheet.showMergedEditor = false
                                }
                            }
                            DecisionPill {
                                objectName: "keepAgent"
                                visible: panel.op.kind !== "writeUpload"
                                // Nothing readable to take from the agent.
                                enabled: ConflictText.agentKeepable(panel.op)
                                opacity: enabled ? 1 : 0.48
                                text: ConflictText.agentTitle(sheet.guardrail)
                                active: panel.decision === "keepAgent"
                                onClicked: {
                                    sheet.decide(panel.index, "keepAgent")
                                    sheet.showMergedEditor = false
                                }
                            }
                            DecisionPill {
                                objectName: "editMerged"
                                visible: !!panel.op.isTextWrite
                                text: "Edit Merged"
                                active: panel.decision === "edited" || sheet.showMergedEditor
                                onClicked: sheet.editMerged(panel.index)
                            }
                        }
                    }

                    SideBySideDiff {
                        objectName: "sideBySideDiff"
                        visible: !!panel.op.isTextWrite && !sheet.showMergedEditor
                        Layout.fillWidth: true
                        local: ConflictText.or(sheet.localTextByIndex[panel.index], "")
                        agent: ConflictText.or(panel.op.decodedUTF8, "")
                        loadingLocal: sheet.loadingLocal
                        localUnreadable: !!sheet.unreadableByIndex[panel.index]
                        actorName: sheet.actorName
                    }

                    ColumnLayout {
                        objectName: "mergedEditor"
                        visible: !!panel.op.isTextWrite && sheet.showMergedEditor
                        Layout.fillWidth: true
                        spacing: 5
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: "Editing merged content for " + ConflictText.or(panel.op.effectivePath, "")
                                textFormat: Text.PlainText
                                font: Brand.ql(10.5)
                                color: Brand.muted
                                elide: Text.ElideMiddle
                            }
                            QuietLink {
                                objectName: "reloadExternal"
                                visible: !!sheet.externalByIndex[panel.index]
                                text: "Reload External File"
                                onClicked: sheet.reloadExternal(panel.index)
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 290
                            radius: 7
                            color: Brand.surface
                            border.width: 1
                            border.color: Brand.line
                            C.ScrollView {
                                anchors.fill: parent
                                anchors.margins: 6
                                C.TextArea {
                                    id: mergedArea
                                    objectName: "mergedText"
                                    text: sheet.mergedText(panel.index)
                                    font: Brand.qlMono(11)
                                    color: Brand.ink
                                    selectByMouse: true
                                    wrapMode: TextEdit.NoWrap
                                    background: null
                                    // Every change typed here makes the decision an edit.
                                    onTextChanged: {
                                        if (visible && panel.op.isTextWrite && text !== sheet.mergedText(panel.index))
                                            sheet.decide(panel.index, "edited", text)
                                    }
                                }
                            }
                        }
                    }

                    OperationCard {
                        objectName: "operationCard"
                        visible: !!sheet.selectedOp && !panel.op.isTextWrite
                        Layout.fillWidth: true
                        op: panel.op
                        localText: ConflictText.or(sheet.localTextByIndex[panel.index], "")
                    }
                }
            }
        }

        Rectangle { visible: !!sheet.detail; Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }

        // Footer.
        RowLayout {
            visible: !!sheet.detail
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8
            BrandButton {
                objectName: "discardConflict"
                text: "Discard Conflict"
                enabled: !sheet.busy
                onClicked: sheet.conflicts.discarding = sheet.record
            }
            BrandButton {
                objectName: "openMerged"
                visible: !!sheet.selectedOp && !!sheet.selectedOp.isTextWrite
                text: "Open Merged in Editor"
                onClicked: sheet.openMergedInEditor()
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
                text: sheet.model ? sheet.model.busy : ""
                font: Brand.ql(11)
                color: Brand.muted
            }
            BrandButton {
                objectName: "commit"
                primary: true
                text: ConflictText.commitTitle(sheet.ops, sheet.decisions, sheet.guardrail)
                enabled: sheet.ops.length > 0 && !sheet.busy
                onClicked: sheet.commit()
            }
        }
    }

    DiscardConfirmation {
        objectName: "sheetDiscardConfirmation"
        model: sheet.model
        conflicts: sheet.conflicts
    }

    Confirmation {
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
            sheet.conflicts.resolveConflictOperations(sheet.detail.conflict_id, sheet.decisions, true)
        }
    }
}
