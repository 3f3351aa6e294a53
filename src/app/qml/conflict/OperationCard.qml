import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// An operation that is not a text write, said in words: what the agent
// proposes, with the paths, sizes and modes it carries and, for a deletion,
// what the head holds now.
Rectangle {
    id: card
    property var op: ({})
    // The head's text of the operation's path, when it was read.
    property string localText

    readonly property string kind: op.kind || "unknown"
    readonly property var title: {
        switch (kind) {
        case "write":
            return { symbol: "doc.zipper", tint: Brand.accent,
                     text: "Binary file update (" + Formats.byteText(op.byteCount || 0) + ")" }
        case "writeUpload":
            return { symbol: "icloud.and.arrow.up", tint: Brand.warn,
                     text: "Server-sealed upload (" + (op.upload_id ?? "unknown") + ")" }
        case "createDir":
            return { symbol: "folder.badge.plus", tint: Brand.accent,
                     text: "Agent proposes creating directory " + (op.path ?? "?") }
        case "symlink":
            return { symbol: "link", tint: Brand.accent, text: "Agent proposes creating a symbolic link" }
        case "delete":
            return { symbol: "trash.fill", tint: Brand.warn,
                     text: "Agent proposes deleting " + (op.path ?? "this path")
                           + (op.recursive === true ? " (recursively)" : "") }
        case "move":
            return { symbol: "arrow.right.doc.on.clipboard", tint: Brand.accent,
                     text: "Agent proposes moving/renaming a path" }
        default:
            return null
        }
    }

    implicitHeight: column.implicitHeight + 28
    radius: 8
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
            visible: card.title !== null
            Layout.fillWidth: true
            spacing: Space.related
            Symbol {
                name: card.title ? card.title.symbol : ""
                size: 12.5
                color: card.title ? card.title.tint : Brand.ink
                knockout: Brand.surface
            }
            Text {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: card.title ? card.title.text : ""
                textFormat: Text.PlainText
                font: Type.leadDemiBold
                color: card.title ? card.title.tint : Brand.ink
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "unsupported"
            visible: card.kind === "unknown"
            Layout.fillWidth: true
            text: "Unsupported operation kind: " + (card.op.op ?? "unknown")
            textFormat: Text.PlainText
            font: Type.body
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "explanation"
            visible: text !== ""
            Layout.fillWidth: true
            text: card.kind === "write"
                  ? "This candidate payload is binary (non-UTF8). Olto Drive preserves the exact raw bytes — choose Keep Local or Keep Agent without text truncation."
                  : card.kind === "writeUpload"
                    ? "Upload bytes are stored out-of-band on the server and are not present in local conflict JSON. Keep Local here or resolve via the CLI."
                    : card.kind === "delete"
                      ? "Choose Keep Local to preserve the existing file/folder, or Keep Agent to apply the deletion."
                      : ""
            font: Type.detail
            color: Brand.muted
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "modeLine"
            visible: card.kind === "createDir" && card.op.mode !== undefined
            text: "POSIX mode: " + (card.op.mode !== undefined ? card.op.mode.toString(8) : "")
            font: Type.monoDetail
            color: Brand.muted
        }
        // The paths of a link or a move, lined up in the monospaced font.
        Rectangle {
            objectName: "pathBox"
            visible: card.kind === "symlink" || card.kind === "move"
            Layout.fillWidth: true
            implicitHeight: pathColumn.implicitHeight + 20
            radius: 6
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
                    text: card.kind === "move" ? "FROM: " + (card.op.from ?? "?")
                                               : "LINK:   " + (card.op.path ?? "?")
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
                    text: card.kind === "move" ? "TO:   " + (card.op.to ?? "?")
                                               : "TARGET: " + (card.op.target ?? "?")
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
            radius: 6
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
