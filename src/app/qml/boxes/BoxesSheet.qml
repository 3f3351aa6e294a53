import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// "Encrypted Boxes": the box cards (My Boxes) and the template gallery
// (Templates), with the new-box wizard above either. It makes its own
// BoxesHubStore, which goes with it, and keeps which box's inspector, fork
// or rename form is open and which box or template waits for a delete
// confirmation.
Item {
    id: sheet
    property DriveModel model: DriveModel
    property var boxes: BoxesModel
    property AgentsModel agents: AgentsModel
    property var store: BoxesHubStore { model: sheet.boxes }
    readonly property string title: "Encrypted Boxes"

    property string selectedTab: "boxes"
    property bool showCreator: false
    property string creatorInitialTemplateId: ""
    property string inspectedBoxID: ""
    property string inspectorMode: "doctor"
    property string forkingBoxID: ""
    property string forkName: ""
    property string forkDescription: ""
    property string renamingBoxID: ""
    property string renameText: ""
    property var pendingDeleteBox: null
    property var pendingDeleteTemplate: null

    readonly property bool busy: CommandSession.busy !== ""
    // The model's boxes, a card per row; the cards of boxes a reload kept stay.
    readonly property BoxList boxList: model ? model.boxes : null
    readonly property int boxCount: boxList ? boxList.count : 0
    readonly property int customCount: store.templates.filter(t => !t.builtin).length
    readonly property bool loading: !!boxes && !!boxes.boxesLoading

    implicitWidth: WindowSize.boxesSheet.width
    implicitHeight: WindowSize.boxesSheet.height

    Component.onCompleted: {
        boxes.loadBoxes()
        store.loadTemplates()
        if (agents && !agents.reported)
            agents.loadAgents()
    }

    function openCreator(templateId) {
        forkingBoxID = ""
        renamingBoxID = ""
        inspectedBoxID = ""
        creatorInitialTemplateId = templateId || ""
        showCreator = true
        selectedTab = "boxes"
    }
    function refreshAll() {
        boxes.loadBoxes()
        store.loadTemplates()
        if (inspectedBoxID !== "" && inspectorMode === "doctor")
            store.runDoctor(inspectedBoxID)
    }
    function deleteCustomTemplate(template) {
        store.deleteCustomTemplate(template.id, function (error) {
            if (error) {
                CommandSession.show(error, true)
                return
            }
            sheet.store.forgetTemplate(template.id)
            CommandSession.show("Deleted custom template \"" + template.name + "\"", false)
            sheet.store.loadTemplates()
        })
    }
    function confirmDeleteBox() {
        const box = pendingDeleteBox
        if (!box || busy)
            return
        if (inspectedBoxID === box.id)
            inspectedBoxID = ""
        boxes.deleteBox(box.id)
        pendingDeleteBox = null
    }
    function confirmDeleteTemplate() {
        const template = pendingDeleteTemplate
        if (!template)
            return
        deleteCustomTemplate(template)
        pendingDeleteTemplate = null
    }

    Shortcut { sequence: "Escape"; enabled: !deleteConfirmation.opened; onActivated: SheetRouter.activeSheet = "" }
    // Return is "Done" unless a form that takes typing is open.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !deleteConfirmation.opened && !sheet.showCreator && sheet.forkingBoxID === ""
                 && sheet.renamingBoxID === "" && !sheet.pendingDeleteTemplate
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
                        onClicked: sheet.refreshAll()
                    }
                    BrandButton {
                        id: newBoxButton
                        objectName: "newBox"
                        primary: !sheet.showCreator
                        text: sheet.showCreator ? "Close Creator" : "New Box"
                        leftPadding: 26
                        Symbol {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: sheet.showCreator ? "xmark" : "plus"
                            size: 10
                            bold: true
                            color: newBoxButton.labelColor
                        }
                        onClicked: Motion.animate(160, function () {
                            if (sheet.showCreator) {
                                sheet.showCreator = false
                                sheet.creatorInitialTemplateId = ""
                            } else {
                                sheet.openCreator("")
                            }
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
                        selected: sheet.selectedTab === "boxes"
                        onClicked: Motion.animate(140, function () { sheet.selectedTab = "boxes" })
                    }
                    BoxesTabButton {
                        objectName: "tab-templates"
                        label: "Templates"
                        count: sheet.store.templates.length
                        symbol: "square.grid.2x2.fill"
                        selected: sheet.selectedTab === "templates"
                        onClicked: Motion.animate(140, function () {
                            sheet.selectedTab = "templates"
                            sheet.showCreator = false
                        })
                    }
                }
                MonoMetricPill {
                    objectName: "customTemplates"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: sheet.customCount >= 1
                    text: sheet.customCount + " custom template" + (sheet.customCount === 1 ? "" : "s")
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
                    shown: sheet.showCreator
                    NewBoxCreatorView {
                        store: sheet.store
                        initialTemplateId: sheet.creatorInitialTemplateId
                        agents: sheet.agents ? sheet.agents.reportedAgents : []
                        onCancelled: Motion.animate(150, function () {
                            sheet.showCreator = false
                            sheet.creatorInitialTemplateId = ""
                        })
                        onCreated: Motion.animate(150, function () {
                            sheet.showCreator = false
                            sheet.creatorInitialTemplateId = ""
                            sheet.selectedTab = "boxes"
                        })
                    }
                }
                Fold {
                    objectName: "galleryFold"
                    Layout.fillWidth: true
                    shown: sheet.selectedTab === "templates"
                    TemplatesGalleryView {
                        store: sheet.store
                        onUseTemplate: template => Motion.animate(160, function () { sheet.openCreator(template.id) })
                        onRequestDeleteTemplate: template => sheet.pendingDeleteTemplate = template
                    }
                }
                Fold {
                    objectName: "boxesFold"
                    Layout.fillWidth: true
                    shown: sheet.selectedTab === "boxes"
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
                                required property var row
                                Layout.fillWidth: true
                                hub: sheet
                                box: row
                            }
                        }
                        EmptyBoxesCard {
                            objectName: "emptyBoxes"
                            Layout.fillWidth: true
                            visible: !sheet.loading && sheet.boxCount === 0
                            message: sheet.boxes && sheet.boxes.boxesUnavailableMessage
                                     ? sheet.boxes.boxesUnavailableMessage : ""
                            onBrowse: sheet.selectedTab = "templates"
                            onCreate: sheet.openCreator("")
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
        pending: sheet.pendingDeleteBox
        title: "Delete box \"" + (pending ? pending.name : "") + "\"?"
        message: "Removes box \"" + (pending ? pending.name : "")
                 + "\" from Olto Drive. Make sure you have exported a backup if you still need its encrypted history."
        action: "Delete Box"
        // A confirmed delete is never dropped: it waits for the running action.
        actionEnabled: !sheet.busy
        onConfirmed: sheet.confirmDeleteBox()
        onDismissed: sheet.pendingDeleteBox = null
    }
    DeleteConfirmation {
        objectName: "deleteTemplateConfirmation"
        pending: sheet.pendingDeleteTemplate
        title: "Delete custom template \"" + (pending ? pending.name : "") + "\"?"
        message: "Removes custom template \"" + (pending ? pending.name : "")
                 + "\". Existing boxes created from it are untouched."
        action: "Delete Template"
        onConfirmed: sheet.confirmDeleteTemplate()
        onDismissed: sheet.pendingDeleteTemplate = null
    }
}
