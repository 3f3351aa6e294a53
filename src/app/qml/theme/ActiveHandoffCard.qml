import QtQuick
import OltoDrive
import QtQuick.Layouts

// The most recent agent handoff, with a link copying a prompt for the next
// agent that says "Copied!" for two seconds.
PaddedRow {
    id: card
    property latestHandoff handoff
    signal copy()
    property bool justCopied: false

    ColumnLayout {
        width: parent.width
        spacing: Space.inline
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Text {
                text: "ACTIVE HANDOFF"
                font: Type.capsCaptionMedium
                color: Brand.muted
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "handoffRevision"
                text: "rev " + card.handoff.revision
                textFormat: Text.PlainText
                font: Type.monoCaption
                color: Brand.muted
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.handoff.objective
            textFormat: Text.PlainText
            font: Type.bodyMedium
            color: Brand.ink
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            objectName: "handoffNext"
            Layout.fillWidth: true
            visible: card.handoff.nextAction !== ""
            text: "Next: " + card.handoff.nextAction
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Space.group
            Text {
                visible: card.handoff.validation !== ""
                Layout.fillWidth: true
                text: card.handoff.validation
                textFormat: Text.PlainText
                font: Type.caption
                color: Brand.muted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { Layout.fillWidth: card.handoff.validation === ""; Layout.minimumWidth: 4 }
            QuietLink {
                objectName: "copyHandoff"
                text: card.justCopied ? "Copied!" : "Copy Handoff Prompt"
                onClicked: {
                    card.copy()
                    card.justCopied = true
                    if (!resetTimer.running)
                        resetTimer.start()
                }
            }
        }
    }
    Timer {
        id: resetTimer
        interval: 2000
        onTriggered: card.justCopied = false
    }
}
