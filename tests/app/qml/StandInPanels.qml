import QtQuick

// The file dialogs, answered at once with a file in /tmp (or cancelled).
QtObject {
    property bool cancel: false
    property var asked: []
    function saveFile(name, extension, acceptLabel, done) {
        asked = asked.concat([{ name: name, extension: extension, acceptLabel: acceptLabel }])
        if (!cancel)
            done("file:///tmp/" + name)
    }
}
