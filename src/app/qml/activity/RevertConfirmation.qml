import QtQuick
import OltoDrive
import "ActivityText.js" as ActivityText

// Asks before a forward undo or a single-file revert runs. Open while
// `pending` is set; dismissing it clears `pending`.
Confirmation {
    id: confirm
    property var pending: null
    readonly property var texts: pending ? ActivityText.confirmation(pending) : ({ title: "", message: "", button: "" })
    signal dismissed()

    width: Math.min(380, parent ? parent.width - 32 : 380)
    title: texts.title
    message: texts.message
    confirmText: texts.button
    confirmName: "confirmRevert"
    cancelName: "cancelRevert"
    onPendingChanged: pending ? open() : close()
    onClosed: if (pending) dismissed()
}
