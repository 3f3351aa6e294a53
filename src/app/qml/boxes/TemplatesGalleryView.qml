pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OltoDrive
import QtQuick.Controls.Basic as C

// Every box template as a card under category pills. It runs no command:
// creating from a template and deleting a custom one go back to the hub.
ColumnLayout {
    id: gallery

    required property BoxesHubStore store
    signal useTemplate(var template)
    signal requestDeleteTemplate(var template)

    readonly property TemplateGallery shown: store.gallery
    readonly property bool empty: store.templates.length === 0
    readonly property string contentState: store.templatesLoading && empty ? "loading"
                                         : !!store.templatesError && empty ? "failure"
                                         : shown.count === 0 ? "emptyCategory" : "grid"

    spacing: Space.section

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.related
        Flickable {
            Layout.fillWidth: true
            Layout.preferredHeight: pillRow.implicitHeight
            contentWidth: pillRow.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: pillRow
                spacing: Space.inline
                Repeater {
                    model: gallery.shown.categories
                    delegate: HelpButton {
                        id: pill
                        required property templateCategory modelData
                        readonly property bool selected: gallery.shown.selectedCategory === modelData.key
                        objectName: "category-" + modelData.key
                        Accessible.name: modelData.label
                        onClicked: gallery.shown.selectedCategory = modelData.key
                        contentItem: Rectangle {
                            implicitWidth: pillLabel.implicitWidth + 18
                            implicitHeight: pillLabel.implicitHeight + 8
                            radius: height / 2
                            color: pill.selected ? Brand.primary : Brand.surface
                            border.width: pill.selected ? 0 : 1
                            border.color: Brand.line
                            Text {
                                id: pillLabel
                                anchors.centerIn: parent
                                text: pill.modelData.label
                                textFormat: Text.PlainText
                                font: pill.selected ? Type.detailDemiBold : Type.detailMedium
                                color: pill.selected ? Brand.primaryLabel : Brand.muted
                            }
                        }
                    }
                }
            }
        }
        Text {
            Layout.leftMargin: Space.inline
            text: "Zero kitchen-sink VM bloat"
            font: Type.monoCaption
            color: Brand.muted
        }
    }

    Row {
        objectName: "loading"
        visible: gallery.contentState === "loading"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 40
        Layout.bottomMargin: 40
        spacing: Space.group
        Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: "Loading zero-bloat box templates…"
            font: Type.body
            color: Brand.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        objectName: "failure"
        visible: gallery.contentState === "failure"
        Layout.fillWidth: true
        implicitHeight: failureColumn.implicitHeight + 28
        radius: Corner.card
        color: Brand.surface
        border.width: 1
        border.color: Brand.line
        ColumnLayout {
            id: failureColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: Space.related
            Text { text: "Templates unavailable"; font: Type.leadMedium; color: Brand.ink }
            Text {
                objectName: "failureText"
                Layout.fillWidth: true
                text: gallery.store.templatesError || ""
                textFormat: Text.PlainText
                font: Type.detail
                color: Brand.muted
                wrapMode: Text.Wrap
            }
            BrandButton {
                objectName: "retry"
                Layout.topMargin: Space.tight
                text: "Retry"
                onClicked: gallery.store.loadTemplates()
            }
        }
    }

    Text {
        objectName: "emptyCategory"
        visible: gallery.contentState === "emptyCategory"
        Layout.fillWidth: true
        Layout.topMargin: 32
        Layout.bottomMargin: 32
        horizontalAlignment: Text.AlignHCenter
        text: "No templates match this category."
        font: Type.body
        color: Brand.muted
    }

    // A positioner, not a layout: a card's height follows the width it is
    // given (its tagline wraps), which layouts do not re-read. The cards
    // take their widths from the gallery and the grid adds nothing to the
    // gallery's width: while the gallery hides behind another tab nothing
    // sets the grid's width, and widths that followed from one another laid
    // it out without end.
    Grid {
        id: grid
        objectName: "grid"
        visible: gallery.contentState === "grid"
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        columns: 2
        columnSpacing: 11
        rowSpacing: 11
        Repeater {
            id: cards
            model: gallery.contentState === "grid" ? gallery.shown : null
            delegate: TemplateCard {
                id: templateCard
                required property var row
                required property int index
                // The other card of its row: both take the taller one's height.
                readonly property Item partner: cards.count > 0 ? cards.itemAt(index % 2 === 0 ? index + 1 : index - 1) : null
                busy: CommandSession.busy !== ""
                width: (gallery.width - grid.columnSpacing) / 2
                height: Math.max(implicitHeight, partner ? partner.implicitHeight : 0)
                onUseTemplate: gallery.useTemplate(templateCard.row)
                onRequestDelete: gallery.requestDeleteTemplate(templateCard.row)
            }
        }
    }
}
