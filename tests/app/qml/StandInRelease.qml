import QtQuick
import OltoDriveTest

// Carries ReleaseCheck's names for the screens under test.
QtObject {
    property var update: null
    property bool checkingUpdate: false
    property string updateCheckMessage: ""
    property string appVersion: "0.2.0"
    property string releaseHost: "releases.quenlatch.com"
    readonly property var updateStatus: Presenter.presentUpdateStatus(update, checkingUpdate, updateCheckMessage,
                                                                     releaseHost)

    property var calls: []
    function record(name, argument) { calls = calls.concat([{ name: name, argument: argument }]) }
    function called(name) { return calls.filter(function (call) { return call.name === name }) }

    function checkForUpdate(force) { record("checkForUpdate", force) }
    function openUpdate() { record("openUpdate") }
    function dismissUpdate() { record("dismissUpdate") }
}
