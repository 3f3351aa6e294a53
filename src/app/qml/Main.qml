import QtQuick
import QtQuick.Controls
import OltoDrive.Model

ApplicationWindow {
    id: window
    width: 416
    height: 560
    visible: true
    title: qsTr("Olto Drive")

    Label {
        anchors.centerIn: parent
        text: DriveModel.workspacePath
    }
}
