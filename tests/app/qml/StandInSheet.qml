import QtQuick

// A sheet's screen for the router's tests: sized, titled, and given a model
// and, for a conflict's sheet, its conflict.
Item {
    property var model
    property var conflict
    readonly property string title: "Stand-in"
    implicitWidth: 480
    implicitHeight: 200
}
