import QtQuick
import OltoDrive

// "Discard this conflict?" while the conflict review holds a conflict to
// discard, on the window it belongs to (`active`). Its one destructive
// button is disabled while another action is busy, so that the confirmed
// discard is never silently dropped.
Confirmation {
    id: confirm
    // ConflictReviewModel, for discarding and discard().
    property ConflictCommands conflicts
    property bool active: true
    readonly property var conflict: active && conflicts ? conflicts.discarding || null : null

    title: "Discard this conflict?"
    message: "The saved copy of the edits that lost is removed. Files in the drive stay as they are. This can’t be undone."
    confirmText: "Discard"
    confirmName: "confirmDiscard"
    cancelName: "cancelDiscard"
    confirmEnabled: CommandSession.busy === ""
    onConflictChanged: conflict ? open() : close()
    Component.onCompleted: if (conflict) open()
    onClosed: if (active && conflicts && conflicts.discarding) conflicts.discarding = null
    onConfirmed: {
        const conflict = confirm.conflict
        confirm.conflicts.discard(conflict)
        confirm.conflicts.discarding = null
    }
}
