import QtQuick

// The file dialogs, answered at once with a file in /tmp (or cancelled).
QtObject {
    property bool cancel: false
    property var asked: []
    signal fileChosen(string purpose, string fileUrl)
    function saveFile(purpose, name, extension, acceptLabel) {
        asked = asked.concat([{ name: name, extension: extension, acceptLabel: acceptLabel }])
        if (!cancel)
            fileChosen(purpose, "file:///tmp/" + name)
    }
}
