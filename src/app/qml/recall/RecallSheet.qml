pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import OltoDrive

// Searches the agents' shared memory as the user types: a text left alone
// for 0.28 s is searched, Return and "Search" search at once, an emptied
// field goes back to the explainer. The hits are the model's; the sheet
// keeps only its field and the one pending delayed search.
Item {
    id: sheet
    required property DriveModel model
    required property RecallModel recall
    readonly property string title: "Shared Memory Recall"
    readonly property list<string> suggestedQueries: ["architecture", "decisions", "handoff", "preferences", "todo"]
    // The pause after the last change before the text is searched.
    property int debounceInterval: 280
    property string pendingQuery: ""

    implicitWidth: WindowSize.recallSheet.width
    implicitHeight: WindowSize.recallSheet.height

    readonly property bool searched: recall.query !== ""
    readonly property int hitCount: recall.hits.count

    // Every change of the field's text, by whoever made it.
    function textChanged(text) {
        debounce.stop()
        const trimmed = text.trim()
        if (trimmed === "") {
            recall.runRecall("")
            return
        }
        pendingQuery = trimmed
        debounce.restart()
    }

    function searchNow() {
        debounce.stop()
        recall.runRecall(field.text)
    }

    function clearField() {
        debounce.stop()
        field.text = ""
        recall.runRecall("")
    }

    function choose(suggestion) {
        field.text = suggestion
        recall.runRecall(suggestion)
    }

    Timer {
        id: debounce
        objectName: "debounce"
        interval: sheet.debounceInterval
        onTriggered: sheet.recall.runRecall(sheet.pendingQuery)
    }

    Component.onCompleted: {
        field.text = recall.query
        Qt.callLater(() => field.forceActiveFocus())
    }
    // No delayed search outlives the sheet.
    Component.onDestruction: debounce.stop()

    Shortcut { sequence: "Escape"; onActivated: SheetRouter.activeSheet = "" }

    Rectangle { anchors.fill: parent; color: Brand.paper }

    Column {
        id: header
        x: Space.edge
        y: 16
        width: parent.width - 2 * Space.edge
        spacing: Space.group

        Rectangle {
            width: parent.width
            height: 27 + 18
            radius: Corner.listCard
            color: Brand.surface
            border.width: 1
            border.color: Brand.line

            Symbol {
                id: glass
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                size: 13
                bold: true
                color: Brand.accent
            }
            TextField {
                id: field
                objectName: "queryField"
                anchors.left: glass.right
                anchors.leftMargin: Space.group
                anchors.right: trailing.left
                anchors.rightMargin: Space.group
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Search shared agent memory, notes, and files…"
                placeholderTextColor: Brand.muted
                font: Type.title
                color: Brand.ink
                background: null
                leftPadding: 0
                rightPadding: 0
                onTextChanged: sheet.textChanged(text)
                onAccepted: sheet.searchNow()
            }
            Item {
                id: trailing
                anchors.right: searchButton.left
                anchors.rightMargin: Space.group
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                Spinner {
                    objectName: "searching"
                    anchors.fill: parent
                    visible: sheet.recall.loading
                }
                Rectangle {
                    objectName: "clearQuery"
                    anchors.fill: parent
                    visible: !sheet.recall.loading && field.text !== ""
                    radius: width / 2
                    color: Brand.muted
                    Symbol { anchors.centerIn: parent; name: "xmark"; size: 6; bold: true; color: Brand.surface }
                    TapHandler { onTapped: sheet.clearField() }
                }
            }
            BrandButton {
                id: searchButton
                objectName: "search"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                primary: true
                text: "Search"
                enabled: field.text.trim() !== ""
                onClicked: sheet.searchNow()
            }
        }

        Item {
            width: parent.width
            height: titleRow.height
            Row {
                id: titleRow
                spacing: Space.related
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "SHARED MEMORY RECALL"
                    font: Type.capsCaptionWide
                    color: Brand.muted
                }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "·"; color: Brand.muted }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Box: " + sheet.model.activeBoxDisplayName
                    textFormat: Text.PlainText
                    font: Type.detailMedium
                    color: Brand.accent
                }
            }
            Text {
                objectName: "hitCount"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: sheet.searched && !sheet.recall.loading
                text: sheet.hitCount + " hit" + (sheet.hitCount === 1 ? "" : "s")
                font: Type.monoCaption
                color: Brand.muted
            }
        }
    }

    Rectangle { id: topRule; y: header.y + header.height + 12; width: parent.width; height: 1; color: Brand.line }

    NoticeBanner {
        id: notice
        x: Space.edge
        y: topRule.y + 1 + (shown ? 10 : 0)
        width: parent.width - 2 * Space.edge
    }

    // The hits: only the cards in view are built, so a full page of hits
    // draws as fast as a short one.
    ListView {
        id: hitList
        objectName: "hitList"
        anchors.top: notice.bottom
        anchors.bottom: bottomRule.top
        width: parent.width
        visible: sheet.searched && sheet.recall.error === "" && sheet.hitCount > 0
        clip: true
        topMargin: Space.edge
        bottomMargin: Space.edge
        leftMargin: Space.edge
        rightMargin: Space.edge
        spacing: Space.group
        model: visible ? sheet.recall.hits : null
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: RecallCard {
            width: hitList.width - 2 * Space.edge
            recall: sheet.recall
        }
    }

    Flickable {
        id: results
        objectName: "results"
        anchors.top: notice.bottom
        anchors.bottom: bottomRule.top
        width: parent.width
        visible: !hitList.visible
        clip: true
        contentHeight: resultColumn.height + 2 * Space.edge
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: resultColumn
            x: Space.edge
            y: Space.edge
            width: results.width - 2 * Space.edge
            spacing: Space.group

            Rectangle {
                objectName: "recallError"
                visible: sheet.searched && sheet.recall.error !== ""
                width: parent.width
                height: visible ? errorText.implicitHeight + 24 : 0
                radius: Corner.card
                color: Brand.surface
                border.width: 1
                border.color: Brand.line
                Symbol {
                    id: errorMark
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    size: 12
                    color: Brand.warn
                    knockout: Brand.surface
                }
                Text {
                    id: errorText
                    anchors.left: errorMark.right
                    anchors.leftMargin: Space.group
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.recall.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Type.body
                    color: Brand.muted
                }
            }

            Rectangle {
                objectName: "noMatches"
                visible: sheet.searched && sheet.recall.error === "" && !sheet.recall.loading && sheet.hitCount === 0
                width: parent.width
                height: visible ? noMatches.implicitHeight + 28 : 0
                radius: Corner.card
                color: Brand.surface
                border.width: 1
                border.color: Brand.line
                Column {
                    id: noMatches
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: Space.related
                    Text {
                        width: parent.width
                        text: "No matches for \"" + sheet.recall.query + "\""
                        textFormat: Text.PlainText
                        font: Type.leadDemiBold
                        color: Brand.ink
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        text: "Try another keyword or natural-language phrase. Every text file, markdown note, and agent memory inside "
                              + sheet.model.abbreviateHome(sheet.model.mountPath) + " is indexed locally."
                        textFormat: Text.PlainText
                        font: Type.detail
                        color: Brand.muted
                        wrapMode: Text.Wrap
                    }
                }
            }

            Rectangle {
                objectName: "explainer"
                visible: !sheet.searched
                width: parent.width
                height: visible ? explainer.implicitHeight + 28 : 0
                radius: Corner.listCard
                color: Brand.surface
                border.width: 1
                border.color: Brand.line
                Column {
                    id: explainer
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: Space.section
                    Column {
                        width: parent.width
                        spacing: Space.inline
                        Row {
                            spacing: Space.related
                            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "brain"; size: 13; color: Brand.ink }
                            Text { text: "Cross-Agent Shared Memory"; font: Type.leadDemiBold; color: Brand.ink }
                        }
                        Text {
                            width: parent.width
                            text: "Everything Claude Code writes to `memory/` or project docs is instantly recallable by "
                                  + "Cursor, Codex, Windsurf, and every other connected agent — and searchable right here."
                            textFormat: Text.MarkdownText
                            font: Type.body
                            color: Brand.muted
                            wrapMode: Text.Wrap
                        }
                    }
                    Column {
                        spacing: Space.related
                        Text {
                            text: "TRY SEARCHING"
                            font: Type.capsCaptionMediumWide
                            color: Brand.muted
                        }
                        Row {
                            spacing: Space.related
                            Repeater {
                                model: sheet.suggestedQueries
                                delegate: Rectangle {
                                    id: chip
                                    required property string modelData
                                    objectName: "suggestion-" + modelData
                                    width: chipText.implicitWidth + 18
                                    height: chipText.implicitHeight + 8
                                    radius: height / 2
                                    color: Brand.soft
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        text: chip.modelData
                                        font: Type.detailMedium
                                        color: Brand.accent
                                    }
                                    TapHandler { onTapped: sheet.choose(chip.modelData) }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle { id: bottomRule; anchors.bottom: footer.top; width: parent.width; height: 1; color: Brand.line }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        x: Space.edge
        width: parent.width - 2 * Space.edge
        height: done.height + 24
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Hybrid BM25 + local semantic embeddings · 100% encrypted on this computer"
            font: Type.detail
            color: Brand.muted
        }
        BrandButton {
            id: done
            objectName: "done"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            primary: true
            text: "Done"
            onClicked: SheetRouter.activeSheet = ""
        }
    }
}
