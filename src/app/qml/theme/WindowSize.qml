pragma Singleton
import QtQuick

// The sizes of the app's windows and sheets, in logical pixels. The main
// window and the tray panel share one width; the sheets are windows of their
// own because they are wider.
QtObject {
    readonly property int mainWidth: 416
    readonly property size settings: Qt.size(560, 640)
    readonly property size activitySheet: Qt.size(560, 500)
    readonly property size recallSheet: Qt.size(560, 500)
    readonly property size agentsSheet: Qt.size(580, 580)
    readonly property size boxesSheet: Qt.size(720, 600)
    readonly property size conflictSheet: Qt.size(700, 560)
    readonly property int signInSheetWidth: 310
    // A sheet's window before its file has loaded.
    readonly property size sheetPlaceholder: Qt.size(480, 320)
}
