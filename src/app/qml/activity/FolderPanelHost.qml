import QtQuick
import QtQuick.Dialogs

// Shows the model's folder panels (FolderPanels.folderRequested) with the
// platform's folder dialog and hands the answer back by request number.
Item {
    id: host
    property var panels
    property int request: 0

    Connections {
        target: host.panels
        function onFolderRequested(request, message, acceptLabel) {
            if (host.request !== 0)
                host.panels.cancel(host.request)
            host.request = request
            dialog.title = message
            dialog.acceptLabel = acceptLabel
            dialog.open()
        }
    }

    FolderDialog {
        id: dialog
        onAccepted: {
            const request = host.request
            host.request = 0
            host.panels.answer(request, selectedFolder)
        }
        onRejected: {
            const request = host.request
            host.request = 0
            host.panels.cancel(request)
        }
    }
}
