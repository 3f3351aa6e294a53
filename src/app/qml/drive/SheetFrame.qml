import QtQuick
import QtQuick.Window
import OltoDrive

// The window a sheet shows in: modal above the main window (the sheets are
// wider than it). SheetWindows puts the sheet's screen in it, and sizes and
// names it after the screen.
Window {
    property Item screen: null
    modality: Qt.WindowModal
    title: "Olto Drive"
    color: Brand.paper
    palette.toolTipBase: Brand.surface
    palette.toolTipText: Brand.ink
    width: WindowSize.sheetPlaceholder.width
    height: WindowSize.sheetPlaceholder.height
}
