import QtQuick
import OltoDrive
import OltoDriveTest

// The real DriveModel as the screens under test get it: fed through `state`
// with what a test gives (see StandInDrive), its actions recorded. It also
// carries the names of the models the drive screen and the sheets are given
// the same stand-in for, which record what the screens call.
StandInDrive {
    property var discarding: null
    property var inspectedConflictDetail: null

    function inspectConflict(conflict) { record("inspectConflict", conflict) }
    function discard(conflict) { record("discard", conflict) }
    function saveBackup() { record("saveBackup") }
    function exportDoctorBundle() { record("exportDoctorBundle") }
}
