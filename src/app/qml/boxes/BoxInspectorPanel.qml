import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// A box's inspector inside its card: tabs for the doctor, the tool profile
// and save as template. The drafts of the tool profile load from the box
// when the panel first shows it and again whenever the box value changes;
// the template name and tagline are filled in once, when empty.
Rectangle {
    id: inspector
    required property var model
    required property var boxes
    required property var store
    required property var box
    // "doctor", "tools" or "saveTemplate"; the caller owns it.
    property string mode: "doctor"
    signal modeRequested(string mode)
    signal closed()
    signal templateSaved()

    property string draftGrant: "agent"
    property list<string> draftMcpTools
    property list<string> draftCliTools
    property string draftLoadedForBoxId: ""
    property bool savingTools: false
    property string templateName: ""
    property string templateTagline: ""
    property bool savingTemplate: false
    property var savedTemplateJustNow: null

    readonly property bool busy: CommandSession.busy !== ""
    readonly property var template: store.templateFor(box.template_id || "")
    readonly property var modes: [
        { mode: "doctor", title: "Doctor", icon: "stethoscope" },
        { mode: "tools", title: "Tool Profile", icon: "slider.horizontal.3" },
        { mode: "saveTemplate", title: "Save Template", icon: "square.and.arrow.down.on.square" }
    ]

    implicitHeight: column.implicitHeight + 22
    radius: Corner.card
    color: Brand.withOpacity(Brand.soft, 0.58)
    border.width: 1
    border.color: Brand.withOpacity(Brand.accent, 0.35)

    function syncDraftFromBox() {
        const drafts = BoxInspection.toolDrafts(box, template, store.allMcpTools)
        draftGrant = drafts.grant
        draftMcpTools = drafts.mcp
        draftCliTools = drafts.cli
    }

    property string shownBox: ""
    onBoxChanged: {
        const key = JSON.stringify(box)
        if (shownBox !== "" && key !== shownBox)
            syncDraftFromBox()
        shownBox = key
    }
    Component.onCompleted: {
        shownBox = JSON.stringify(box)
        if (draftLoadedForBoxId !== box.id) {
            syncDraftFromBox()
            if (templateName === "")
                templateName = box.name + " Template"
            if (templateTagline === "" && !!box.description)
                templateTagline = box.description
            draftLoadedForBoxId = box.id
        }
        if (mode === "doctor")
            store.runDoctor(box.id)
    }

    function chooseMode(next) {
        Motion.animate(140, function () { inspector.modeRequested(next) })
        if (next === "doctor" && !(box.id in store.doctorReports))
            store.runDoctor(box.id)
    }

    ColumnLayout {
        id: column
        x: 11
        y: 11
        width: parent.width - 22
        spacing: Space.section

        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            Repeater {
                model: inspector.modes
                InspectorTab {
                    id: tab
                    required property var modelData
                    objectName: "inspectorTab-" + modelData.mode
                    label: modelData.title
                    symbol: modelData.icon
                    selected: inspector.mode === modelData.mode
                    onClicked: inspector.chooseMode(tab.modelData.mode)
                }
            }
            Item { Layout.fillWidth: true }
            CrossButton {
                objectName: "closeInspector"
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: "Close inspector"
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Close inspector"
                onClicked: inspector.closed()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.withOpacity(Brand.line, 0.8) }

        Fold {
            objectName: "doctorFold"
            Layout.fillWidth: true
            shown: inspector.mode === "doctor"
            DoctorSection { panel: inspector }
        }
        Fold {
            objectName: "toolsFold"
            Layout.fillWidth: true
            shown: inspector.mode === "tools"
            ToolProfileSection { panel: inspector }
        }
        Fold {
            objectName: "saveTemplateFold"
            Layout.fillWidth: true
            shown: inspector.mode === "saveTemplate"
            SaveTemplateSection { panel: inspector }
        }
    }
}
