import QtQuick
import OltoDrive

// Asks before a box or a custom template is deleted while one is `pending`;
// any way out but the destructive button deletes nothing.
Confirmation {
    property bool pending: false
    property string action
    property bool actionEnabled: true
    signal dismissed()

    width: Math.min(380, parent ? parent.width - 32 : 380)
    confirmText: action
    confirmEnabled: actionEnabled
    confirmName: "confirmDelete"
    cancelName: "cancelDelete"
    onPendingChanged: pending ? open() : close()
    onClosed: if (pending) dismissed()
}
