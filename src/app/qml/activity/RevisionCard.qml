pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as C
import OltoDrive
import "ActivityText.js" as ActivityText

// One revision: its number, who made it and when, its changed paths with a
// revert for each, "Undo…" and "Recover Folder…".
Rectangle {
    id: card
    property var revision: ({})
    property bool expanded: false
    property bool busy: false
    // The model that lists all changes of an expanded card.
    property HistoryModel history
    signal undoRequested(var revision)
    signal revertRequested(var change, var revision)
    signal recoverRequested(var revision)
    signal expansionToggled(var revision)

    readonly property int changeCount: ActivityText.changeCount(revision)

    implicitHeight: column.implicitHeight + 22
    radius: Corner.card
    color: Brand.surface
    border.width: 1
    border.color: Brand.line

    ColumnLayout {
        id: column
        x: 11
        y: 11
        width: card.width - 22
        spacing: Space.related

        RowLayout {
            Layout.fillWidth: true
            spacing: Space.group
            Text {
                objectName: "revisionNumber"
                text: "rev " + card.revision.sequence
                textFormat: Text.PlainText
                font: Type.monoDetailDemiBold
                color: Brand.ink
            }
            StatusPill {
                objectName: "actorPill"
                text: card.revision.actorBadge || ""
                fill: Brand.soft
                tint: ActivityText.actorTint(card.revision, Brand)
            }
            Text {
                text: card.revision.when || ""
                textFormat: Text.PlainText
                font: Type.detail
                color: Brand.muted
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            QuietLink {
                objectName: "undoRevision"
                visible: !!card.revision.undoable
                enabled: !card.busy
                opacity: enabled ? 1 : 0.48
                text: "Undo…"
                hoverEnabled: true
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Revert this revision cleanly by committing a new forward revision"
                onClicked: card.undoRequested(card.revision)
            }
            QuietLink {
                objectName: "recoverRevision"
                enabled: !card.busy
                opacity: enabled ? 1 : 0.48
                text: "Recover Folder…"
                onClicked: card.recoverRequested(card.revision)
            }
        }

        Text {
            objectName: "revisionSummary"
            visible: card.changeCount === 0
            Layout.fillWidth: true
            text: card.revision.summary || ""
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
            elide: Text.ElideRight
        }

        ColumnLayout {
            visible: card.changeCount > 0
            Layout.fillWidth: true
            spacing: Space.inline
            Repeater {
                model: ActivityText.shownChanges(card.revision, card.expanded, card.history)
                delegate: RowLayout {
                    id: changeRow
                    objectName: "changeRow"
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: Space.related
                    Rectangle {
                        implicitWidth: badge.implicitWidth + 10
                        implicitHeight: badge.implicitHeight + 2
                        radius: Corner.label
                        color: Brand.soft
                        Text {
                            id: badge
                            objectName: "operationBadge"
                            anchors.centerIn: parent
                            text: changeRow.modelData.operationBadge
                            textFormat: Text.PlainText
                            font: Type.monoCaptionMedium
                            color: changeRow.modelData.operation === "delete" ? Brand.warn : Brand.accent
                        }
                    }
                    Text {
                        objectName: "changePath"
                        Layout.fillWidth: true
                        text: changeRow.modelData.displayPath !== undefined ? changeRow.modelData.displayPath : "unknown path"
                        textFormat: Text.PlainText
                        font: Type.monoDetail
                        color: Brand.ink
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    QuietLink {
                        objectName: "revertChange"
                        visible: !!card.revision.revertible
                        enabled: !card.busy
                        opacity: enabled ? 1 : 0.48
                        text: ActivityText.revertLabel(changeRow.modelData)
                        onClicked: card.revertRequested(changeRow.modelData, card.revision)
                    }
                }
            }
            QuietLink {
                objectName: "expandChanges"
                visible: card.changeCount >= 4
                text: ActivityText.expansionLabel(card.revision, card.expanded)
                onClicked: card.expansionToggled(card.revision)
            }
        }
    }
}
