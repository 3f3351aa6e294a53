import QtQuick
import OltoDrive
import OltoDriveTest

// The real hub store, fed through a stand-in boxes model: the templates and
// catalogue a test gives (the program's member names) are what it loads,
// again whenever they change; `program` holds the other answers and records
// the commands.
BoxesHubStore {
    id: store
    property alias templateRows: program.templates
    property alias toolRows: program.allMcpTools
    // A load that never ends, or one that fails with that text.
    property alias holdReplies: program.holdReplies
    property alias loadFailure: program.templatesError
    readonly property StandInBoxes program: StandInBoxes {
        id: program
        onAnswersChanged: store.loadTemplates()
    }
    model: program
    Component.onCompleted: loadTemplates()
}
