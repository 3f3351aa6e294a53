import QtQuick
import OltoDrive
import OltoDriveTest

// Carries AppActions' names for the screens under test: the app's own menus
// for the stand-in model's state, the release check's and the real session's
// busy text; an action run is recorded on the model.
QtObject {
    required property var model
    required property ReleaseCheck release
    readonly property var windowMenu: Presenter.menu(model.overview, CommandSession.busy !== "",
                                                      !!release && release.checkingUpdate, true)
    readonly property var panelMenu: Presenter.menu(model.overview, CommandSession.busy !== "",
                                                     !!release && release.checkingUpdate, false)
    readonly property var shortcuts: []
    function run(action, from) { model.record("run", [action, from]) }
}
