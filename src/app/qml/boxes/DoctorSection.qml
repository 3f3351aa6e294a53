import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Layouts
import OltoDrive

// The inspector's doctor: the box's health verdict, tool counts, its shims
// folder with the command that opens a shell in the box, the command-line
// checks and the warnings. A report without a verdict reads as unknown,
// never as healthy.
ColumnLayout {
    id: section
    required property BoxesHubSession session
    required property string boxId
    required property string boxName
    readonly property bool loading: session.doctorLoading
    readonly property bool hasReport: session.hasDoctorReport
    readonly property boxDoctorFigures figures: session.doctorFigures
    readonly property string command: session.boxes ? session.boxes.execCommand(boxId) : ""

    spacing: Space.group

    RowLayout {
        Layout.fillWidth: true
        spacing: Space.related
        SectionCaption {
            text: "ZERO-BLOAT HEALTH & SHIMS"
            color: Brand.muted
        }
        Item { Layout.fillWidth: true }
        Row {
            spacing: Space.inline
            opacity: recheck.enabled ? 1 : 0.48
            Spinner { visible: section.loading; width: 10; height: 10; anchors.verticalCenter: parent.verticalCenter }
            Symbol {
                visible: !section.loading
                name: "arrow.clockwise"
                size: 9.5
                bold: true
                color: Brand.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            QuietLink {
                id: recheck
                objectName: "recheck"
                text: "Re-check"
                font: Type.detailMedium
                enabled: !section.loading
                onClicked: section.session.runDoctor()
            }
        }
    }

    Row {
        objectName: "doctorLoading"
        visible: section.loading && !section.hasReport
        topPadding: 8
        bottomPadding: 8
        spacing: Space.group
        Spinner { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Inspecting isolated tool surface and shims for " + section.boxName + "…"
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
        }
    }

    Rectangle {
        objectName: "doctorError"
        Layout.fillWidth: true
        visible: !section.loading && !section.hasReport && section.session.doctorError !== ""
        implicitHeight: errorRow.implicitHeight + 16
        radius: Corner.inset
        color: Brand.withOpacity(Brand.warn, 0.1)
        RowLayout {
            id: errorRow
            x: 8
            y: 8
            width: parent.width - 16
            spacing: Space.related
            Symbol { name: "exclamationmark.triangle.fill"; size: 11; color: Brand.warn }
            Text {
                Layout.fillWidth: true
                text: section.session.doctorError
                textFormat: Text.PlainText
                font: Type.detail
                color: Brand.ink
                wrapMode: Text.Wrap
            }
        }
    }

    // The report.
    FlowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        visible: section.hasReport
        spacing: Space.related
        lineSpacing: 5
        MonoMetricPill {
            objectName: "healthPill"
            readonly property string verdict: section.session.doctorVerdict
            text: verdict === "healthy" ? "Healthy" : verdict === "unhealthy" ? "Warnings" : "Health unknown"
            icon: verdict === "healthy" ? "checkmark.shield.fill" : "exclamationmark.triangle.fill"
            tint: verdict === "healthy" ? Brand.live : Brand.warn
            fill: Brand.withOpacity(tint, 0.12)
        }
        MonoMetricPill {
            text: section.hasReport ? section.figures.enabled + " / " + section.figures.total + " MCP tools" : ""
            icon: "cpu"
            tint: Brand.accent
            fill: Brand.surface
            borderColor: Brand.line
        }
        MonoMetricPill {
            readonly property bool stripped: section.hasReport && section.figures.excluded >= 1
            text: stripped ? section.figures.excluded + " unused MCP tools stripped" : "Full MCP surface enabled"
            icon: stripped ? "scissors" : "square.stack.3d.up"
            tint: stripped ? Brand.live : Brand.muted
            fill: stripped ? Brand.withOpacity(Brand.live, 0.11) : Brand.surface
            borderColor: stripped ? "transparent" : Brand.line
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: section.hasReport
        implicitHeight: shimsRow.implicitHeight + 16
        radius: Corner.control
        color: Brand.surface
        border.width: 1
        border.color: Brand.line
        RowLayout {
            id: shimsRow
            x: 8
            y: 8
            width: parent.width - 16
            spacing: Space.related
            Symbol { name: "folder.badge.gearshape"; size: 10.5; color: Brand.accent }
            Text {
                text: "Isolated bin/:"
                font: Type.detailMedium
                color: Brand.muted
            }
            TextEdit {
                Layout.fillWidth: true
                text: section.hasReport && section.figures.binDir !== "" ? section.session.drive.abbreviateHome(section.figures.binDir)
                                                                : "No CLI shims directory"
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font: Type.monoDetail
                color: Brand.ink
                clip: true
            }
            BrandButton {
                id: copyButton
                objectName: "copyExec"
                font: Type.detailMedium
                text: "Copy boxes exec"
                leftPadding: 24
                // The command's words read as code.
                contentItem: Row {
                    spacing: Space.inline
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Copy"
                        font: copyButton.font
                        color: copyButton.labelColor
                    }
                    Text {
                        objectName: "execCode"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "boxes exec"
                        font: Type.monoDetailMedium
                        color: copyButton.labelColor
                    }
                }
                Symbol {
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    name: "doc.on.doc"
                    size: 10
                    color: Brand.ink
                }
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Copy isolated shell command: " + section.command
                onClicked: CommandSession.copyString(section.command,
                                                     "Copied `" + section.command + "` to clipboard")
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: section.hasReport
        spacing: Space.inline
        SectionCaption {
            text: "CLI RUNTIME SHIMS"
            font: Type.capsTinyNarrow
            color: Brand.muted
        }
        FlowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: section.session.doctorChecks.length > 0
            spacing: Space.related
            lineSpacing: 5
            Repeater {
                model: section.session.doctorChecks
                delegate: CliCheckChip {
                    required property boxCliCheck modelData
                    check: modelData
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            visible: section.hasReport && section.session.doctorChecks.length === 0
            implicitHeight: noCli.implicitHeight + 16
            radius: Corner.control
            color: Brand.surface
            border.width: 1
            border.color: Brand.line
            Row {
                id: noCli
                x: 8
                y: 8
                spacing: Space.related
                Symbol { name: "checkmark.seal.fill"; size: 11; color: Brand.live; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "0 external CLI runtimes — pure zero-bloat encrypted Box."
                    font: Type.detail
                    color: Brand.ink
                }
            }
        }
    }

    Rectangle {
        objectName: "doctorWarnings"
        Layout.fillWidth: true
        visible: section.session.doctorWarnings.length > 0
        implicitHeight: warnings.implicitHeight + 16
        radius: Corner.control
        color: Brand.withOpacity(Brand.warn, 0.09)
        ColumnLayout {
            id: warnings
            x: 8
            y: 8
            width: parent.width - 16
            spacing: Space.inline
            Repeater {
                model: section.session.doctorWarnings
                RowLayout {
                    id: warning
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: Space.related
                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: Space.tight
                        name: "exclamationmark.circle.fill"
                        size: 10
                        color: Brand.warn
                    }
                    Text {
                        Layout.fillWidth: true
                        text: warning.modelData
                        textFormat: Text.PlainText
                        font: Type.detail
                        color: Brand.ink
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
