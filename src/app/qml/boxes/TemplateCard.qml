import QtQuick
import QtQuick.Layouts
import OltoDrive
import QtQuick.Controls.Basic as C

// One template of the gallery: what a box made from it gets, and its actions.
Rectangle {
    id: card

    required property templateCardPresentation presentation
    property bool busy: false
    signal useTemplate()
    signal requestDelete()

    readonly property bool custom: presentation.custom

    objectName: "card-" + presentation.templateId
    implicitHeight: cardColumn.implicitHeight + 22
    radius: Corner.listCard
    color: Brand.surface
    border.width: 1
    border.color: custom ? Brand.withOpacity(Brand.accent, 0.45) : Brand.line

    ColumnLayout {
        id: cardColumn
        x: 11
        y: 11
        width: parent.width - 22
        height: parent.height - 22
        spacing: Space.group

        RowLayout {
            Layout.fillWidth: true
            spacing: Space.group
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 28
                implicitHeight: 28
                radius: Corner.control
                color: card.custom ? Brand.withOpacity(Brand.lime, 0.65) : Brand.soft
                Symbol {
                    anchors.centerIn: parent
                    name: card.presentation.symbol
                    size: 13
                    bold: true
                    color: card.custom ? Brand.green : Brand.accent
                    knockout: parent.color
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Space.tight
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Space.inline
                    Text {
                        Layout.fillWidth: true
                        text: card.presentation.name
                        textFormat: Text.PlainText
                        font: Type.leadDemiBold
                        color: Brand.ink
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    StatusPill {
                        objectName: "categoryPill"
                        text: card.presentation.categoryLabel
                        tint: card.custom ? Brand.green : Brand.muted
                        fill: card.custom ? Brand.lime : Brand.soft
                    }
                }
                Text {
                    visible: card.presentation.tagline !== ""
                    Layout.fillWidth: true
                    text: card.presentation.tagline
                    textFormat: Text.PlainText
                    font: Type.detail
                    color: Brand.muted
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }

        FlowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            spacing: Space.inline
            lineSpacing: 4
            MonoMetricPill {
                objectName: "mcpPill"
                text: card.presentation.mcpText
                tint: Brand.accent
                fill: Brand.soft
            }
            MonoMetricPill {
                objectName: "cliPill"
                readonly property bool hasCli: card.presentation.hasCli
                text: card.presentation.cliText
                icon: hasCli ? "terminal" : "sparkles"
                tint: hasCli ? Brand.ink : Brand.live
                fill: hasCli ? Brand.paper : Brand.withOpacity(Brand.live, 0.11)
                borderColor: hasCli ? Brand.line : "transparent"
            }
            GrantBadge { profile: card.presentation.grant }
        }

        RowLayout {
            objectName: "starterFiles"
            visible: card.presentation.hasStarterFiles
            Layout.fillWidth: true
            spacing: Space.inline
            Symbol { name: "doc.text"; size: 9.5; color: Brand.muted }
            Text {
                objectName: "starterText"
                Layout.fillWidth: true
                text: card.presentation.starterText
                textFormat: Text.PlainText
                font: Type.monoCaption
                color: Brand.muted
                elide: Text.ElideRight
                maximumLineCount: 1
                HoverHandler { id: starterHover }
                C.ToolTip.visible: starterHover.hovered
                C.ToolTip.text: card.presentation.starterTip
                C.ToolTip.delay: 700
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            BrandButton {
                objectName: "use"
                Layout.fillWidth: true
                primary: true
                text: "Create Box from Template"
                enabled: !card.busy
                onClicked: card.useTemplate()
            }
            BrandButton {
                objectName: "delete"
                visible: card.custom
                implicitWidth: 28
                enabled: !card.busy
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Delete custom template"
                C.ToolTip.delay: 700
                Accessible.name: "Delete custom template"
                contentItem: Item {
                    Symbol { anchors.centerIn: parent; name: "trash"; size: 11; color: Brand.warn }
                }
                onClicked: card.requestDelete()
            }
        }
    }
}
