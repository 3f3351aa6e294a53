import QtCore
import QtQuick
import QtQuick.Dialogs

// The platform's file dialogs behind two calls, so that screens under test
// can be given a stand-in that never blocks: saveFile(name, extension,
// acceptLabel, done(url)) and chooseFolder(done(path)). Nothing is called
// back when the user cancels.
Item {
    id: panels

    property var pendingSave: null
    property var pendingFolder: null

    function saveFile(suggestedName, extension, acceptLabel, done) {
        pendingSave = done
        saveDialog.selectedFile = saveDialog.currentFolder + "/" + suggestedName
        saveDialog.nameFilters = [extension.toUpperCase() + " files (*." + extension + ")"]
        saveDialog.acceptLabel = acceptLabel
        saveDialog.open()
    }
    function chooseFolder(done) {
        pendingFolder = done
        folderDialog.open()
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        currentFolder: StandardPaths.standardLocations(StandardPaths.DocumentsLocation)[0]
        onAccepted: {
            const done = panels.pendingSave
            panels.pendingSave = null
            if (done)
                done(selectedFile)
        }
        onRejected: panels.pendingSave = null
    }
    FolderDialog {
        id: folderDialog
        onAccepted: {
            const done = panels.pendingFolder
            panels.pendingFolder = null
            const url = String(selectedFolder)
            if (done && url.startsWith("file://"))
                done(decodeURIComponent(url.substring(7)))
        }
        onRejected: panels.pendingFolder = null
    }
}
