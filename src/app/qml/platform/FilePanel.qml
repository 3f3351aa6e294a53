pragma ComponentBehavior: Bound
// The app's own file and folder panel, for sessions without a desktop
// chooser: a window of its own over the window that asked, drawn like the
// app's other screens in either colour scheme.
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as C
import Qt.labs.folderlistmodel
import OltoDrive

C.ApplicationWindow {
    id: panel

    property bool saving: false
    property string acceptLabel: saving ? qsTr("Save") : qsTr("Choose")
    property list<string> nameFilters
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
    function folderUrl(address: url): string { return String(address).replace(/\/$/, "") }
    // The folder above, from the address itself (the folder model's answer
    // lags behind a folder set as the panel opens); "" above the root.
    function parentOf(address: url): string {
        const text = folderUrl(address)
        const cut = text.lastIndexOf("/")
        if (text === "file://" || cut < "file://".length)
            return ""
        return cut === "file://".length ? "file:///" : text.substring(0, cut)
    }

    width: 640
    height: 440
    minimumWidth: 480
    minimumHeight: 320
    modality: Qt.WindowModal
    flags: Qt.Dialog
    color: Brand.paper
    onClosing: if (!answered) { answered = true; rejected() }
    onSelectedFileChanged: if (saving && !answered) {
        const text = String(selectedFile)
        currentFolder = text.substring(0, text.lastIndexOf("/"))
        nameField.text = decodeURIComponent(text.substring(text.lastIndexOf("/") + 1))
    }

    // The list's rows and scroll bar draw with these.
    palette.window: Brand.paper
    palette.windowText: Brand.ink
    palette.base: Brand.surface
    palette.text: Brand.ink
    palette.button: Brand.surface
    palette.buttonText: Brand.ink
    palette.highlight: Brand.primary
    palette.highlightedText: Brand.primaryLabel
    palette.mid: Brand.line
    palette.dark: Brand.muted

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

    // The window's whole content, on the paper it is drawn on.
    Rectangle {
        objectName: "panelContent"
        anchors.fill: parent
        color: Brand.paper

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 10

            RowLayout {
                spacing: 8
                BrandButton {
                    objectName: "upButton"
                    text: qsTr("Up")
                    enabled: panel.parentOf(panel.currentFolder) !== ""
                    onClicked: { panel.currentFolder = panel.parentOf(panel.currentFolder); list.currentIndex = -1 }
                }
                Text {
                    Layout.fillWidth: true
                    text: decodeURIComponent(String(panel.currentFolder).replace(/^file:\/\//, ""))
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: Type.bodyMedium
                    color: Brand.ink
                }
                BrandButton {
                    objectName: "newFolderButton"
                    text: qsTr("New Folder")
                    enabled: panel.folders !== null
                    onClicked: { newFolderName.text = qsTr("untitled folder"); newFolderRow.visible = true; newFolderName.selectAll(); newFolderName.forceActiveFocus() }
                }
            }

            RowLayout {
                id: newFolderRow
                objectName: "newFolderRow"
                visible: false
                spacing: 8
                // Closed, the focus goes where Return presses the default button.
                function close() {
                    visible = false
                    newFolderName.clear()
                    if (panel.saving)
                        nameField.forceActiveFocus()
                    else
                        list.forceActiveFocus()
                }
                BrandTextField {
                    id: newFolderName
                    Layout.fillWidth: true
                    onAccepted: if (newFolderRow.visible) createButton.clicked()
                    Keys.onEscapePressed: newFolderRow.close()
                }
                BrandButton {
                    id: createButton
                    text: qsTr("Create")
                    enabled: newFolderName.text.trim() !== ""
                    onClicked: {
                        const made = panel.folders.makeFolder(panel.currentFolder, newFolderName.text.trim())
                        if (String(made) !== "") {
                            newFolderRow.close()
                            panel.currentFolder = made
                            list.currentIndex = -1
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Brand.surface
                border.color: Brand.line
                radius: Corner.control

                ListView {
                    id: list
                    objectName: "folderList"
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    model: folderModel
                    currentIndex: -1
                    C.ScrollBar.vertical: C.ScrollBar {}
                    delegate: C.ItemDelegate {
                        id: row
                        required property int index
                        required property string fileName
                        required property bool fileIsDir
                        required property url fileUrl
                        width: ListView.view.width
                        highlighted: ListView.isCurrentItem
                        text: fileIsDir ? fileName + "/" : fileName
                        font: Type.body
                        topPadding: 6
                        bottomPadding: 6
                        contentItem: Text {
                            text: row.text
                            textFormat: Text.PlainText
                            font: row.font
                            elide: Text.ElideMiddle
                            verticalAlignment: Text.AlignVCenter
                            color: row.highlighted ? Brand.primaryLabel : Brand.ink
                        }
                        background: Rectangle {
                            color: row.highlighted ? Brand.primary : row.hovered ? Brand.soft : "transparent"
                            FocusRing { shown: row.visualFocus; innerRadius: 0; outset: -1 }
                        }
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
                spacing: 8
                Text { text: qsTr("Name:"); font: Type.body; color: Brand.ink }
                BrandTextField {
                    id: nameField
                    Layout.fillWidth: true
                    onAccepted: panel.accept()
                }
            }

            RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                BrandButton { objectName: "cancelButton"; text: qsTr("Cancel"); onClicked: panel.reject() }
                // The default button: filled, and Return answers with it.
                BrandButton {
                    objectName: "acceptButton"
                    text: panel.acceptLabel
                    primary: true
                    enabled: !panel.saving || nameField.text.trim() !== ""
                    onClicked: panel.accept()
                }
            }
        }
    }

    Shortcut { sequence: StandardKey.Cancel; onActivated: panel.reject() }
    // The fields answer Return themselves.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !newFolderName.activeFocus && !nameField.activeFocus
        onActivated: panel.accept()
    }
}
