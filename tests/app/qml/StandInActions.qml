import QtQuick
import OltoDriveTest

// Carries AppActions' names for the screens under test: the app's own menus
// for the stand-in model's state; a triggered action is recorded on it.
QtObject {
    required property var model
    readonly property var windowMenu: Presenter.menu(model.overview, !!model.busy, !!model.checkingUpdate, true)
    readonly property var panelMenu: Presenter.menu(model.overview, !!model.busy, !!model.checkingUpdate, false)
    readonly property var shortcuts: []
    function trigger(key) { model.record("trigger", key) }
}
