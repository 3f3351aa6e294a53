pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as C
import OltoDrive

// A text write as two columns: the head's text on the left, the agent's on
// the right, row by row, tinted where they differ. Rows are built lazily and
// at least 656 wide; a line is never wrapped nor cut: the columns widen to
// the longest line built so far and the area scrolls sideways to its end.
Rectangle {
    id: diff
    property string local
    property string agent
    property bool loadingLocal: false
    // The head's text could not be read: the left side is empty for that reason.
    property bool localUnreadable: false
    property string actorName: "Agent"

    readonly property LineDiffRows rows: LineDiffRows {
        local: diff.local
        agent: diff.agent
        onReplacing: {
            diff.widestLeft = 0
            diff.widestRight = 0
        }
    }
    // Each column keeps one width across the rows, so the separator stays
    // put: half the row, or its longest line built so far. A long line on
    // one side leaves the other side where it was.
    property real widestLeft: 0
    property real widestRight: 0
    readonly property real halfRow: (Math.max(656, width - 2) - 1) / 2
    readonly property real cellWidth: Math.max(halfRow, widestLeft)
    readonly property real rightWidth: Math.max(halfRow, widestRight)
    readonly property real rowWidth: cellWidth + 1 + rightWidth

    implicitWidth: 664
    implicitHeight: header.height + 1 + lineArea.height
    radius: Corner.control
    color: Brand.surface
    border.width: 1
    border.color: Brand.line
    clip: true

    Rectangle {
        id: header
        x: 1 - rowsView.contentX
        y: 1
        width: diff.rowWidth
        height: 22
        color: Brand.soft
        radius: Corner.inset
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 6; color: Brand.soft }
        Row {
            x: 8
            width: diff.cellWidth - 8
            height: parent.height
            spacing: Space.related
            Text {
                objectName: "localHeader"
                anchors.verticalCenter: parent.verticalCenter
                text: "LOCAL (CURRENT HEAD)"
                font: Type.monoCaptionDemiBold
                color: Brand.muted
            }
            Spinner {
                objectName: "localSpinner"
                visible: diff.loadingLocal
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
            }
            Text {
                objectName: "localUnreadable"
                visible: diff.localUnreadable && !diff.loadingLocal
                anchors.verticalCenter: parent.verticalCenter
                text: "· could not be read"
                font: Type.monoCaptionDemiBold
                color: Brand.warn
            }
        }
        Rectangle { x: diff.cellWidth; width: 1; height: parent.height; color: Brand.line }
        Text {
            objectName: "agentHeader"
            x: diff.cellWidth + 9
            width: parent.width - diff.cellWidth - 17
            anchors.verticalCenter: parent.verticalCenter
            text: "AGENT CANDIDATE (" + diff.actorName.toUpperCase() + ")"
            textFormat: Text.PlainText
            font: Type.monoCaptionDemiBold
            color: Brand.accent
            elide: Text.ElideRight
        }
    }
    Rectangle { id: divider; x: 1; y: header.y + header.height; width: parent.width - 2; height: 1; color: Brand.line }

    Item {
        id: lineArea
        objectName: "lineArea"
        x: 1
        y: divider.y + 1
        width: parent.width - 2
        height: Math.max(250, Math.min(300, rowsView.contentHeight))

        Text {
            objectName: "noDifferences"
            visible: diff.rows.count === 0
            x: 12
            y: 12
            text: "No textual differences."
            font: Type.detail
            color: Brand.muted
        }

        ListView {
            id: rowsView
            objectName: "diffRows"
            anchors.fill: parent
            model: diff.rows
            contentWidth: diff.rowWidth
            flickableDirection: Flickable.HorizontalAndVerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }
            C.ScrollBar.horizontal: C.ScrollBar { policy: C.ScrollBar.AsNeeded }
            delegate: Row {
                id: diffRow
                required property string kind
                required property string leftNumber
                required property string rightNumber
                required property string leftText
                required property string rightText
                objectName: "diffRow"
                readonly property real leftNeeds: left.implicitWidth
                readonly property real rightNeeds: right.implicitWidth
                onLeftNeedsChanged: diff.widestLeft = Math.max(diff.widestLeft, leftNeeds)
                onRightNeedsChanged: diff.widestRight = Math.max(diff.widestRight, rightNeeds)
                Component.onCompleted: {
                    diff.widestLeft = Math.max(diff.widestLeft, leftNeeds)
                    diff.widestRight = Math.max(diff.widestRight, rightNeeds)
                }
                height: Math.max(left.implicitHeight, right.implicitHeight)
                DiffCell {
                    id: left
                    width: diff.cellWidth
                    height: parent.height
                    number: diffRow.leftNumber
                    lineText: diffRow.leftText
                    tint: diffRow.kind === "removed" || diffRow.kind === "changed" ? Brand.withOpacity(Brand.warn, 0.14) : "transparent"
                }
                Rectangle { width: 1; height: parent.height; color: Brand.line }
                DiffCell {
                    id: right
                    width: diff.rightWidth
                    height: parent.height
                    number: diffRow.rightNumber
                    lineText: diffRow.rightText
                    tint: diffRow.kind === "added" || diffRow.kind === "changed" ? Brand.withOpacity(Brand.live, 0.16) : "transparent"
                }
            }
        }
    }
}
