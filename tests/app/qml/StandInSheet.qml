import QtQuick

// A sheet's screen for the router's tests: sized, titled, and given a model.
Item {
    property var model
    readonly property string title: "Stand-in"
    implicitWidth: 480
    implicitHeight: 200
}
