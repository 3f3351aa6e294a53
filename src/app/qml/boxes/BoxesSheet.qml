import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// "Encrypted Boxes": the box cards (My Boxes) and the template gallery
// (Templates), with the new-box wizard above either. Its session, made each
// time it opens, keeps which form or inspector is open and runs the actions.
Item {
    id: sheet
    property DriveModel model: DriveModel
    property BoxesModel boxes: BoxesModel
    property AgentsModel agents: AgentsModel
    readonly property BoxesHubSession session: BoxesHubSession { boxes: sheet.boxes; drive: sheet.model }
    readonly property BoxesHubStore store: session.store
    readonly property string title: "Encrypted Boxes"

    readonly property bool busy: CommandSession.busy !== ""
    // The model's boxes, a card per row; the cards of boxes a reload kept stay.
    readonly property BoxList boxList: model ? model.boxes : null
    readonly property int boxCount: boxList ? boxList.count : 0
    readonly property bool loading: !!boxes && boxes.boxesLoading

    implicitWidth: WindowSize.boxesSheet.width
    implicitHeight: WindowSize.boxesSheet.height

    Component.onCompleted: {
        session.load()
        if (agents && !agents.reported)
            agents.loadAgents()
    }

    Shortcut { sequence: "Escape"; enabled: !deleteConfirmation.opened; onActivated: SheetRouter.activeSheet = "" }
    // Return is "Done" unless a form that takes typing is open.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !deleteConfirmation.opened && !sheet.session.showCreator && sheet.session.forkingBoxId === ""
                 && sheet.session.renamingBoxId === "" && !sheet.session.deleteTemplatePending
        onActivated: SheetRouter.activeSheet = ""
    }

    Rectangle { anchors.fill: parent; color: Brand.paper }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: title, refresh and new box, then the tabs. Positioned, not
        // laid out: a layout kept the subtitle's height from the window's
        // first width, and the tabs ran into the divider.
        Column {
            id: header
            Layout.fillWidth: true
            topPadding: Space.bar
            bottomPadding: 11
            spacing: Space.section
            Item {
                x: Space.edge
                width: sheet.width - 2 * Space.edge
                height: Math.max(titleColumn.height, headerButtons.height)
                Column {
                    id: titleColumn
                    width: parent.width - headerButtons.width - 10
                    spacing: Space.tight
                    Row {
                        spacing: Space.related
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Encrypted Boxes"
                            font: Type.displayDemiBold
                            color: Brand.ink
                        }
                        MonoMetricPill {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Zero-Bloat"
                            icon: "sparkles"
                            tint: Brand.live
                            fill: Brand.withOpacity(Brand.live, 0.11)
                        }
                    }
                    Text {
                        width: parent.width
                        text: "Surgical MCP tools, isolated CLI shims, least-privilege grants, and $0/mo reusable templates."
                        font: Type.detail
                        color: Brand.muted
                        wrapMode: Text.Wrap
                    }
                }
                Row {
                    id: headerButtons
                    anchors.right: parent.right
                    spacing: Space.section
                    BrandButton {
                        id: refreshButton
                        objectName: "refreshBoxes"
                        implicitWidth: 28
                        enabled: !sheet.loading && !sheet.store.templatesLoading && !sheet.busy
                        Accessible.name: "Refresh boxes and templates"
                        C.ToolTip.visible: hovered
                        C.ToolTip.text: "Refresh boxes and templates"
                        C.ToolTip.delay: 700
                        contentItem: Item {
                            Symbol { anchors.centerIn: parent; name: "arrow.clockwise"; size: 12; color: Brand.ink }
                        }
                        onClicked: sheet.session.refresh()
                    }
                    BrandButton {
                        id: newBoxButton
                        objectName: "newBox"
                        primary: !sheet.session.showCreator
                        text: sheet.session.showCreator ? "Close Creator" : "New Box"
                        leftPadding: 26
                        Symbol {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: sheet.session.showCreator ? "xmark" : "plus"
                            size: 10
                            bold: true
                            color: newBoxButton.labelColor
                        }
                        onClicked: Motion.animate(160, function () {
                            if (sheet.session.showCreator)
                                sheet.session.closeCreator()
                            else
                                sheet.session.openCreator("")
                        })
                    }
                }
            }
            Item {
                x: Space.edge
                width: sheet.width - 2 * Space.edge
                height: tabButtons.height
                Row {
                    id: tabButtons
                    spacing: Space.related
                    BoxesTabButton {
                        objectName: "tab-boxes"
                        label: "My Boxes"
                        count: sheet.boxCount
                        symbol: "shippingbox.fill"
                        selected: sheet.session.selectedTab === "boxes"
                        onClicked: Motion.animate(140, function () { sheet.session.selectedTab = "boxes" })
                    }
                    BoxesTabButton {
                        objectName: "tab-templates"
                        label: "Templates"
                        count: sheet.store.templateCount
                        symbol: "square.grid.2x2.fill"
                        selected: sheet.session.selectedTab === "templates"
                        onClicked: Motion.animate(140, function () {
                            sheet.session.selectedTab = "templates"
                            sheet.session.closeCreator()
                        })
                    }
                }
                MonoMetricPill {
                    objectName: "customTemplates"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: sheet.store.customTemplateCount >= 1
                    text: sheet.store.customTemplateCount + " custom template"
                          + (sheet.store.customTemplateCount === 1 ? "" : "s")
                    icon: "star.fill"
                    tint: Brand.accent
                    fill: Brand.soft
                }
            }
        }
        Rectangle { objectName: "tabDivider"; Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }
        NoticeBanner {
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: shown ? 10 : 0
        }

        C.ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: scroll.availableWidth - 2 * Space.edge
                x: Space.edge
                spacing: Space.section
                Item { implicitHeight: 7 }
                Fold {
                    objectName: "creatorFold"
                    Layout.fillWidth: true
                    shown: sheet.session.showCreator
                    NewBoxCreatorView {
                        store: sheet.store
                        initialTemplateId: sheet.session.creatorInitialTemplateId
                        agents: sheet.agents ? sheet.agents.reportedAgents : []
                        onCancelled: Motion.animate(150, function () { sheet.session.closeCreator() })
                        onCreated: Motion.animate(150, function () { sheet.session.creatorFinished() })
                    }
                }
                Fold {
                    objectName: "galleryFold"
                    Layout.fillWidth: true
                    shown: sheet.session.selectedTab === "templates"
                    TemplatesGalleryView {
                        store: sheet.store
                        onUseTemplate: template => Motion.animate(160, function () { sheet.session.openCreator(template.id) })
                        onRequestDeleteTemplate: template => sheet.session.requestDeleteTemplate(template.id, template.name)
                    }
                }
                Fold {
                    objectName: "boxesFold"
                    Layout.fillWidth: true
                    shown: sheet.session.selectedTab === "boxes"
                    ColumnLayout {
                        spacing: Space.section
                        Row {
                            objectName: "loadingBoxes"
                            Layout.topMargin: 40
                            Layout.bottomMargin: 40
                            Layout.alignment: Qt.AlignHCenter
                            visible: sheet.loading && sheet.boxCount === 0
                            spacing: Space.group
                            Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: "Loading encrypted boxes…"
                                font: Type.body
                                color: Brand.muted
                            }
                        }
                        Repeater {
                            model: sheet.boxList
                            delegate: BoxCard {
                                Layout.fillWidth: true
                                session: sheet.session
                            }
                        }
                        EmptyBoxesCard {
                            objectName: "emptyBoxes"
                            Layout.fillWidth: true
                            visible: !sheet.loading && sheet.boxCount === 0
                            message: sheet.boxes ? sheet.boxes.boxesUnavailableMessage : ""
                            onBrowse: sheet.session.selectedTab = "templates"
                            onCreate: sheet.session.openCreator("")
                        }
                    }
                }
                Item { implicitHeight: 7 }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.line }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Space.edge
            Layout.rightMargin: Space.edge
            Layout.topMargin: Space.footer
            Layout.bottomMargin: Space.footer
            spacing: Space.group
            Spinner { visible: sheet.busy; width: 12; height: 12 }
            Text {
                Layout.fillWidth: true
                text: sheet.busy ? CommandSession.busy
                               : "Each Box mounts independently with only its configured MCP & CLI tool surface."
                font: Type.detail
                color: Brand.muted
                elide: Text.ElideRight
            }
            BrandButton {
                objectName: "done"
                primary: true
                text: "Done"
                onClicked: SheetRouter.activeSheet = ""
            }
        }
    }

    DeleteConfirmation {
        id: deleteConfirmation
        objectName: "deleteBoxConfirmation"
        pending: sheet.session.deleteBoxPending
        title: "Delete box \"" + sheet.session.pendingDeleteBoxName + "\"?"
        message: "Removes box \"" + sheet.session.pendingDeleteBoxName
                 + "\" from Olto Drive. Make sure you have exported a backup if you still need its encrypted history."
        action: "Delete Box"
        // A confirmed delete is never dropped: it waits for the running action.
        actionEnabled: !sheet.busy
        onConfirmed: sheet.session.confirmDeleteBox()
        onDismissed: sheet.session.dismissDeleteBox()
    }
    DeleteConfirmation {
        objectName: "deleteTemplateConfirmation"
        pending: sheet.session.deleteTemplatePending
        title: "Delete custom template \"" + sheet.session.pendingDeleteTemplateName + "\"?"
        message: "Removes custom template \"" + sheet.session.pendingDeleteTemplateName
                 + "\". Existing boxes created from it are untouched."
        action: "Delete Template"
        onConfirmed: sheet.session.confirmDeleteTemplate()
        onDismissed: sheet.session.dismissDeleteTemplate()
    }
}
