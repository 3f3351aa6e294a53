import QtQuick
import OltoDrive

// One recall hit: its path and labels, how it matched, the snippet as the
// file holds it, and the actions on its file.
Rectangle {
    id: card
    required property string path
    // As the hit gives it: shown trimmed, copied whole.
    required property string snippet
    required property string project
    required property string memoryType
    required property string matchModeLabel
    required property string scoreText
    required property RecallModel recall
    // The hit's file when it may be opened, else "".
    readonly property string location: recall.fileLocation(path)

    implicitHeight: column.implicitHeight + 22
    radius: Corner.listCard
    color: Brand.surface
    border.width: 1
    border.color: Brand.line

    Column {
        id: column
        x: 11
        y: 11
        width: parent.width - 22
        spacing: Space.related

        Item {
            width: parent.width
            height: Math.max(pathText.implicitHeight, pills.height)
            Symbol {
                id: docMark
                anchors.verticalCenter: parent.verticalCenter
                name: "doc.text"
                size: 11
                color: Brand.accent
            }
            TextEdit {
                id: pathText
                objectName: "matchPath"
                anchors.left: docMark.right
                anchors.leftMargin: Space.related
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - docMark.width - 6 - pills.width - 4)
                text: card.path
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font: Type.monoBodyDemiBold
                color: Brand.ink
                clip: true
            }
            Row {
                id: pills
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Space.related
                StatusPill {
                    visible: card.memoryType !== ""
                    text: card.memoryType
                    tint: Brand.accent
                }
                StatusPill {
                    visible: card.project !== ""
                    text: card.project
                    tint: Brand.muted
                }
                StatusPill {
                    objectName: "scorePill"
                    text: card.matchModeLabel + " · " + card.scoreText
                    tint: Brand.green
                    fill: Brand.lime
                }
            }
        }

        Rectangle {
            width: parent.width
            height: Math.min(snippetText.implicitHeight, metrics.lineSpacing * 4 + 2) + 16
            radius: Corner.inset
            color: Brand.paper
            clip: true
            FontMetrics { id: metrics; font: snippetText.font }
            TextEdit {
                id: snippetText
                objectName: "snippet"
                x: 8
                y: 8
                width: parent.width - 16
                height: parent.height - 16
                text: card.snippet.trim()
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Type.body
                color: Brand.withOpacity(Brand.ink, 0.9)
                clip: true
            }
        }

        Item {
            width: parent.width
            height: openLink.implicitHeight
            Row {
                spacing: Space.section
                QuietLink {
                    id: openLink
                    objectName: "openMatch"
                    text: "Open"
                    enabled: card.location !== ""
                    opacity: enabled ? 1 : 0.45
                    onClicked: card.recall.openMatch(card.path)
                }
                QuietLink {
                    objectName: "revealMatch"
                    text: "Reveal in Files"
                    enabled: card.location !== ""
                    opacity: enabled ? 1 : 0.45
                    onClicked: card.recall.revealMatch(card.path)
                }
            }
            Row {
                anchors.right: parent.right
                spacing: Space.section
                QuietLink {
                    objectName: "copyPath"
                    text: "Copy Path"
                    onClicked: card.recall.copyPath(card.path)
                }
                QuietLink {
                    objectName: "copySnippet"
                    text: "Copy Snippet"
                    onClicked: card.recall.copySnippet(card.snippet)
                }
            }
        }
    }
}
