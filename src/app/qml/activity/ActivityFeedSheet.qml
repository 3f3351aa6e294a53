import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as C
import OltoDrive
import "ActivityText.js" as ActivityText

// "Live Activity & Guardrails": the recent revisions as attributed cards, each
// with a forward undo, a revert per changed path (both confirmed first) and
// the recovery of the revision into a new folder.
Item {
    id: sheet
    required property DriveModel model
    required property HistoryModel history
    readonly property string title: "Live Activity & Guardrails"
    readonly property bool busy: CommandSession.busy !== ""
    readonly property bool loaded: !!history && history.historyLoaded

    // Revision ids of the cards that list all their changes.
    property var expandedRevisions: ({})
    // { kind: "revision", revision } or { kind: "file", change, revision }.
    property var pendingRevert: null

    implicitWidth: WindowSize.activitySheet.width
    implicitHeight: WindowSize.activitySheet.height

    // The history is read again each time the sheet shows, not as it is
    // made: its window may be made ahead, hidden.
    readonly property bool shown: Window.visibility !== Window.Hidden
    onShownChanged: reloadIfShown()
    Component.onCompleted: reloadIfShown()
    function reloadIfShown() {
        if (shown && history)
            history.loadHistory(true)
    }

    function close() { SheetRouter.activeSheet = "" }

    function toggleExpansion(revision) {
        const expanded = Object.assign({}, expandedRevisions)
        if (expanded[revision.id])
            delete expanded[revision.id]
        else
            expanded[revision.id] = true
        expandedRevisions = expanded
    }

    function confirmRevert(pending) {
        if (pending.kind === "file")
            history.restoreFile(pending.change, pending.revision)
        else
            history.undoRevision(pending.revision)
        pendingRevert = null
    }

    Shortcut { sequence: "Escape"; onActivated: sheet.close() }
    Shortcut { sequence: "Return"; enabled: !confirmation.opened; onActivated: sheet.close() }

    Rectangle { anchors.fill: parent; color: Brand.paper }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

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
                Text {
                    text: sheet.title
                    font: Type.headlineDemiBold
                    color: Brand.ink
                }
                Text {
                    objectName: "activitySubtitle"
                    Layout.fillWidth: true
                    text: "Attributed revisions in " + (sheet.model ? sheet.model.activeBoxDisplayName || "Default" : "Default")
                          + ". Undo commits a safe forward revert revision."
                    textFormat: Text.PlainText
                    font: Type.detail
                    color: Brand.muted
                    wrapMode: Text.Wrap
                }
            }
            BrandButton {
                objectName: "refreshActivity"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 28
                enabled: !sheet.busy
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Refresh activity feed"
                C.ToolTip.delay: 700
                Accessible.name: "Refresh activity feed"
                contentItem: Item {
                    Symbol { anchors.centerIn: parent; name: "arrow.clockwise"; size: 12; color: Brand.ink }
                }
                onClicked: sheet.history.loadHistory(true)
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }

        NoticeBanner {
            objectName: "activityNotice"
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: shown ? 10 : 0
        }

        // Cards are made only as they scroll into view.
        ListView {
            id: feed
            objectName: "activityList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Space.group
            topMargin: Space.section
            bottomMargin: Space.section
            boundsBehavior: Flickable.StopAtBounds
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }
            model: sheet.history ? sheet.history.revisions : null

            header: ColumnLayout {
                width: feed.width
                spacing: 0
                RowLayout {
                    objectName: "activityLoading"
                    visible: !sheet.loaded
                    Layout.fillWidth: true
                    Layout.topMargin: 22
                    Layout.bottomMargin: 32
                    spacing: Space.group
                    Item { Layout.fillWidth: true }
                    Spinner { objectName: "activityLoadingSpinner"; implicitWidth: 14; implicitHeight: 14; running: parent.visible }
                    Text {
                        text: "Loading activity feed…"
                        font: Type.body
                        color: Brand.muted
                    }
                    Item { Layout.fillWidth: true }
                }
                Text {
                    objectName: "activityEmpty"
                    visible: sheet.loaded && feed.count === 0
                    Layout.fillWidth: true
                    Layout.leftMargin: Space.edge
                    Layout.rightMargin: Space.edge
                    Layout.topMargin: 14
                    Layout.bottomMargin: 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "No revisions yet. Edit files in " + (sheet.model ? sheet.model.abbreviateHome(sheet.model.mountPath || "") : "")
                          + " or save memory from a connected agent."
                    textFormat: Text.PlainText
                    font: Type.body
                    color: Brand.muted
                }
            }

            delegate: RevisionCard {
                required property var row
                objectName: "revisionCard"
                x: Space.edge
                width: feed.width - 2 * Space.edge
                revision: row
                expanded: !!sheet.expandedRevisions[row.id]
                busy: sheet.busy
                history: sheet.history
                onUndoRequested: function (revision) { sheet.pendingRevert = { kind: "revision", revision: revision } }
                onRevertRequested: function (change, revision) {
                    sheet.pendingRevert = { kind: "file", change: change, revision: revision }
                }
                onRecoverRequested: function (revision) { sheet.history.recover(revision.sequence) }
                onExpansionToggled: function (revision) { sheet.toggleExpansion(revision) }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: Space.footer
            Layout.bottomMargin: Space.footer
            Row {
                spacing: Space.related
                Spinner {
                    visible: sheet.busy
                    width: 15
                    height: 15
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "activityFooter"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.busy ? CommandSession.busy : "Every commit is cryptographically chained and recoverable."
                    textFormat: Text.PlainText
                    font: Type.detail
                    color: Brand.muted
                }
            }
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "activityDone"
                primary: true
                text: "Done"
                onClicked: sheet.close()
            }
        }
    }

    RevertConfirmation {
        id: confirmation
        objectName: "revertConfirmation"
        pending: sheet.pendingRevert
        onConfirmed: sheet.confirmRevert(confirmation.pending)
        onDismissed: sheet.pendingRevert = null
    }
}
