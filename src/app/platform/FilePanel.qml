// The app's own file and folder panel, for sessions without a desktop
// chooser: a window of its own over the window that asked.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel

ApplicationWindow {
    id: panel

    property bool saving: false
    property bool dark: false
    property string acceptLabel: saving ? qsTr("Save") : qsTr("Choose")
    property var nameFilters: []
    property url currentFolder
    property url selectedFile
    property url selectedFolder
    // Makes new folders: makeFolder(folderUrl, name) answers the new folder's url, or "" on failure.
    property QtObject folders
    property bool answered: false

    signal accepted()
    signal rejected()

    function open() { show(); raise(); requestActivate() }
    function accept() {
        if (saving) {
            if (nameField.text.trim() === "")
                return
            selectedFile = folderUrl(currentFolder) + "/" + encodeURIComponent(nameField.text.trim())
        } else {
            const row = list.currentIndex
            selectedFolder = row >= 0 && folderModel.isFolder(row) ? folderModel.get(row, "fileUrl") : currentFolder
        }
        answered = true
        accepted()
        close()
    }
    function reject() {
        answered = true
        rejected()
        close()
    }
    function folderUrl(url) { return String(url).replace(/\/$/, "") }
    function pair(light, darkValue) { return dark ? darkValue : light }

    width: 640
    height: 440
    minimumWidth: 480
    minimumHeight: 320
    modality: Qt.WindowModal
    flags: Qt.Dialog
    color: palette.window
    onClosing: if (!answered) { answered = true; rejected() }
    onSelectedFileChanged: if (saving && !answered) {
        const text = String(selectedFile)
        currentFolder = text.substring(0, text.lastIndexOf("/"))
        nameField.text = decodeURIComponent(text.substring(text.lastIndexOf("/") + 1))
    }

    palette.window: pair("#f6f6f7", "#1f2023")
    palette.windowText: pair("#1d1d1f", "#e8e8ea")
    palette.base: pair("#ffffff", "#26272b")
    palette.alternateBase: pair("#f0f0f2", "#2c2d31")
    palette.text: pair("#1d1d1f", "#e8e8ea")
    palette.button: pair("#ffffff", "#33343a")
    palette.buttonText: pair("#1d1d1f", "#e8e8ea")
    palette.highlight: pair("#2f6fe4", "#3b78e7")
    palette.highlightedText: "#ffffff"
    palette.placeholderText: pair("#8a8a8e", "#8e8e93")
    palette.mid: pair("#c9c9ce", "#4a4b50")

    FolderListModel {
        id: folderModel
        folder: panel.currentFolder
        showDirsFirst: true
        showFiles: panel.saving
        showHidden: false
        nameFilters: panel.saving ? panel.globs(panel.nameFilters) : []
    }
    function globs(filters) {
        let all = []
        for (const filter of filters) {
            const match = /\(([^()]*)\)/.exec(filter)
            if (match) all = all.concat(match[1].split(" ").filter(glob => glob.length > 0))
        }
        return all
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            spacing: 6
            Button {
                text: qsTr("Up")
                enabled: String(folderModel.parentFolder) !== ""
                onClicked: { panel.currentFolder = folderModel.parentFolder; list.currentIndex = -1 }
            }
            Label {
                Layout.fillWidth: true
                text: decodeURIComponent(String(panel.currentFolder).replace(/^file:\/\//, ""))
                elide: Text.ElideMiddle
                color: panel.palette.windowText
            }
            Button {
                id: newFolderButton
                text: qsTr("New Folder")
                enabled: panel.folders !== null
                onClicked: { newFolderName.text = qsTr("untitled folder"); newFolderRow.visible = true; newFolderName.selectAll(); newFolderName.forceActiveFocus() }
            }
        }

        RowLayout {
            id: newFolderRow
            visible: false
            spacing: 6
            TextField {
                id: newFolderName
                Layout.fillWidth: true
                onAccepted: createButton.clicked()
                Keys.onEscapePressed: newFolderRow.visible = false
            }
            Button {
                id: createButton
                text: qsTr("Create")
                enabled: newFolderName.text.trim() !== ""
                onClicked: {
                    const made = panel.folders.makeFolder(panel.currentFolder, newFolderName.text.trim())
                    if (String(made) !== "") {
                        newFolderRow.visible = false
                        panel.currentFolder = made
                        list.currentIndex = -1
                    }
                }
            }
        }

        Frame {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 1
            background: Rectangle { color: panel.palette.base; border.color: panel.palette.mid; radius: 4 }

            ListView {
                id: list
                anchors.fill: parent
                clip: true
                model: folderModel
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    required property url fileUrl
                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    text: fileIsDir ? fileName + "/" : fileName
                    onClicked: {
                        list.currentIndex = index
                        if (!fileIsDir && panel.saving) nameField.text = fileName
                    }
                    onDoubleClicked: if (fileIsDir) { panel.currentFolder = fileUrl; list.currentIndex = -1 }
                }
            }
        }

        RowLayout {
            visible: panel.saving
            spacing: 6
            Label { text: qsTr("Name:"); color: panel.palette.windowText }
            TextField {
                id: nameField
                Layout.fillWidth: true
                onAccepted: panel.accept()
            }
        }

        RowLayout {
            spacing: 6
            Item { Layout.fillWidth: true }
            Button { text: qsTr("Cancel"); onClicked: panel.reject() }
            Button {
                text: panel.acceptLabel
                highlighted: true
                enabled: !panel.saving || nameField.text.trim() !== ""
                onClicked: panel.accept()
            }
        }
    }

    Shortcut { sequence: StandardKey.Cancel; onActivated: panel.reject() }
}
