import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// An operation that is not a text write, said in words: what the agent
// proposes, with the paths, sizes and modes it carries and, for a deletion,
// what the head holds now.
Rectangle {
    id: card
    property conflictOperation op
    // The head's text of the operation's path, when it was read.
    property string localText

    readonly property string kind: op.kind
    readonly property color titleTint: op.titleWarns ? Brand.warn : Brand.accent

    implicitHeight: column.implicitHeight + 28
    radius: Corner.card
    color: Brand.surface
    border.width: 1
    border.color: Brand.line

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: Space.group

        RowLayout {
            visible: card.op.titleText !== ""
            Layout.fillWidth: true
            spacing: Space.related
            Symbol {
                name: card.op.titleSymbol
                size: 12.5
                color: card.titleTint
                knockout: Brand.surface
            }
            Text {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: card.op.titleText
                textFormat: Text.PlainText
                font: Type.leadDemiBold
                color: card.titleTint
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "unsupported"
            visible: card.kind === "unknown"
            Layout.fillWidth: true
            text: card.op.unsupportedText
            textFormat: Text.PlainText
            font: Type.body
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "explanation"
            visible: text !== ""
            Layout.fillWidth: true
            text: card.op.explanation
            font: Type.detail
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "modeLine"
            visible: text !== ""
            text: card.op.modeLine
            font: Type.monoDetail
            color: Brand.muted
        }
        // The paths of a link or a move, lined up in the monospaced font.
        Rectangle {
            objectName: "pathBox"
            visible: card.kind === "symlink" || card.kind === "move"
            Layout.fillWidth: true
            implicitHeight: pathColumn.implicitHeight + 20
            radius: Corner.inset
            color: Brand.paper
            Column {
                id: pathColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: Space.inline
                TextEdit {
                    objectName: "pathFirst"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    text: card.op.pathFirst
                    font: Type.monoDetail
                    color: Brand.ink
                }
                TextEdit {
                    objectName: "pathSecond"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    text: card.op.pathSecond
                    font: Type.monoDetailDemiBold
                    color: card.kind === "move" ? Brand.live : Brand.ink
                }
            }
        }
        Text {
            visible: localBox.visible
            text: "CURRENT LOCAL CONTENT"
            font: Type.capsCaption
            color: Brand.muted
        }
        Rectangle {
            id: localBox
            objectName: "localContent"
            visible: card.kind === "delete" && card.localText !== ""
            Layout.fillWidth: true
            implicitHeight: Math.min(170, localEdit.implicitHeight + 16)
            radius: Corner.inset
            color: Brand.paper
            Flickable {
                id: localFlick
                anchors.fill: parent
                anchors.margins: Space.group
                contentHeight: localEdit.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }
                TextEdit {
                    id: localEdit
                    width: localFlick.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: card.localText
                    font: Type.monoDetail
                    color: Brand.ink
                }
            }
        }
    }
}
