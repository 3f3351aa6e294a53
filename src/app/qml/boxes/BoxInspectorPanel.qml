import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// A box's inspector inside its card: tabs for the doctor, the tool profile
// and save as template. What it shows and edits is the session's: the
// drafts load from the box as the inspector opens and again whenever the box
// changes.
Rectangle {
    id: inspector
    required property BoxesHubSession session
    required property string boxId
    required property string boxName

    readonly property string mode: session.inspectorMode
    readonly property bool busy: CommandSession.busy !== ""

    component ModeTab: InspectorTab {
        required property string mode
        objectName: "inspectorTab-" + mode
        selected: inspector.mode === mode
        onClicked: Motion.animate(140, () => inspector.session.chooseInspectorMode(mode))
    }

    implicitHeight: column.implicitHeight + 22
    radius: Corner.card
    color: Brand.withOpacity(Brand.soft, 0.58)
    border.width: 1
    border.color: Brand.withOpacity(Brand.accent, 0.35)

    ColumnLayout {
        id: column
        x: 11
        y: 11
        width: parent.width - 22
        spacing: Space.section

        RowLayout {
            Layout.fillWidth: true
            spacing: Space.related
            ModeTab { mode: "doctor"; label: "Doctor"; symbol: "stethoscope" }
            ModeTab { mode: "tools"; label: "Tool Profile"; symbol: "slider.horizontal.3" }
            ModeTab { mode: "saveTemplate"; label: "Save Template"; symbol: "square.and.arrow.down.on.square" }
            Item { Layout.fillWidth: true }
            CrossButton {
                objectName: "closeInspector"
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: "Close inspector"
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Close inspector"
                onClicked: Motion.animate(140, function () { inspector.session.closeInspector() })
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.withOpacity(Brand.line, 0.8) }

        Fold {
            objectName: "doctorFold"
            Layout.fillWidth: true
            shown: inspector.mode === "doctor"
            DoctorSection { session: inspector.session; boxId: inspector.boxId; boxName: inspector.boxName }
        }
        Fold {
            objectName: "toolsFold"
            Layout.fillWidth: true
            shown: inspector.mode === "tools"
            ToolProfileSection { session: inspector.session }
        }
        Fold {
            objectName: "saveTemplateFold"
            Layout.fillWidth: true
            shown: inspector.mode === "saveTemplate"
            SaveTemplateSection { session: inspector.session; boxName: inspector.boxName }
        }
    }
}
