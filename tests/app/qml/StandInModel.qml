import QtQuick
import OltoDrive
import OltoDriveTest

// Carries DriveModel's names for the screens under test and records the
// actions they call. Its presentation is the app's own, computed from it and
// the real command session's busy text.
QtObject {
    property var overview: null
    property bool loaded: false
    property bool online: true
    property bool locked: false
    property bool setupUnfinished: false
    property string unlockByHand: ""
    property bool overviewStale: false
    property string driveError: ""
    property string driveAction: ""
    property bool canReconnect: false
    property string workspacePath: "/home/tester/.quenlatch/workspace"
    property string mountPath: "/home/tester/OltoDrive"
    // The box maps a test gives, listed as the app lists boxes, their cards
    // falling back to the template maps given and the catalogue's size.
    property var boxRows: []
    property var boxTemplates: []
    property int mcpCatalogueTotal: 21
    readonly property BoxList boxes: BoxList {}
    function listBoxes() {
        if (!boxes.showJson(JSON.stringify(boxRows), JSON.stringify(boxTemplates), mcpCatalogueTotal,
                            activeBoxId || "", workspacePath))
            console.warn("StandInModel: a box or template map does not read")
    }
    onBoxRowsChanged: listBoxes()
    onBoxTemplatesChanged: listBoxes()
    onActiveBoxIdChanged: listBoxes()
    onWorkspacePathChanged: listBoxes()
    Component.onCompleted: {
        listBoxes()
        revisions.setRows(historyRows || [])
        handoffs.setRows(handoffRows)
    }
    property var activeBoxId: null
    property string activeBoxDisplayName: "Default"
    property int agentsConnected: 0
    // The revision maps a test gives (null: not loaded yet), listed as the app lists them.
    property var historyRows: null
    readonly property RevisionList revisions: RevisionList {}
    readonly property bool historyLoaded: historyRows !== null
    onHistoryRowsChanged: revisions.setRows(historyRows || [])
    // The handoff maps a test gives, listed as the app lists them.
    property var handoffRows: []
    readonly property HandoffList handoffs: HandoffList {}
    onHandoffRowsChanged: handoffs.setRows(handoffRows)
    property bool awaitingFirstFrame: false
    property var update: null
    property bool checkingUpdate: false
    property var discarding: null
    property var signInCode: null
    property var inspectedConflictDetail: null
    readonly property var presentation: Presenter.present(overview, boxRows, activeBoxId || "", workspacePath,
                                                          agentsConnected, loaded, locked, setupUnfinished,
                                                          CommandSession.busy !== "")
    readonly property var settingsPresentation: Presenter.presentSettings(overview)

    property var calls: []
    function record(name, argument) {
        calls = calls.concat([{ name: name, argument: argument }])
    }
    function called(name) {
        return calls.filter(function (call) { return call.name === name })
    }

    function abbreviateHome(path) { return path.replace(/^\/home\/tester(?=\/|$)/, "~") }
    function refresh() { record("refresh") }
    function sync() { record("sync") }
    function syncFromService() { record("syncFromService") }
    function reconnectDrive() { record("reconnectDrive") }
    function toggleMount() { record("toggleMount") }
    function openFolder() { record("openFolder") }
    function createDrive() { record("createDrive") }
    function unlock() { record("unlock") }
    function checkForUpdate(force) { record("checkForUpdate", force) }
    function openUpdate() { record("openUpdate") }
    function dismissUpdate() { record("dismissUpdate") }
    function signIn() { record("signIn") }
    function signOut() { record("signOut") }
    function cancelSignIn() { record("cancelSignIn"); signInCode = null }
    function inspectConflict(conflict) { record("inspectConflict", conflict) }
    function discard(conflict) { record("discard", conflict) }
    function loadHistory(force) { record("loadHistory", force) }
    function loadHandoffs() { record("loadHandoffs") }
    function copyHandoffPrompt() { record("copyHandoffPrompt") }
    function testSpeed() { record("testSpeed") }
    function askForWorkspace() { record("askForWorkspace") }
    function chooseWorkspace(path) { record("chooseWorkspace", path) }
    function resetWorkspaceToDefault() { record("resetWorkspaceToDefault") }
    function saveBackup() { record("saveBackup") }
    function exportDoctorBundle() { record("exportDoctorBundle") }
}
