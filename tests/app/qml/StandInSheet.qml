import QtQuick

// A sheet's screen for the presenter's tests: sized, titled, and, for a
// conflict's sheet, given its conflict.
Item {
    property var conflict
    readonly property string title: "Stand-in"
    implicitWidth: 480
    implicitHeight: 200
}
