import QtQuick
import QtQuick.Layouts
import OltoDrive

// One line about the newest revision; a click anywhere opens the activity sheet.
PaddedRow {
    id: strip
    required property var view
    property latestRevision revision

    RowLayout {
        width: parent.width
        spacing: Space.related
        StatusPill {
            text: strip.revision.actorBadge
            tint: Brand.accent
            fill: Brand.soft
        }
        Text {
            objectName: "activitySummary"
            Layout.fillWidth: true
            text: strip.revision.summary
            textFormat: Text.PlainText
            font: Type.body
            color: Brand.muted
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Text {
            Layout.leftMargin: Space.inline
            text: strip.revision.when
            textFormat: Text.PlainText
            font: Type.detail
            color: Brand.muted
        }
        TapHandler {
            objectName: "activityTap"
            onTapped: strip.view.openSheetInWindow(Sheets.make("activity"))
        }
    }
}
