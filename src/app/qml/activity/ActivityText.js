.pragma library

// The activity feed's texts, from the revision and change maps of HistoryModel.

function changesOf(revision) {
    return revision && revision.changes ? revision.changes : []
}

// The pill's tint: agents in the accent, VMs in warn, and muted only for the
// owner's exact names (an agent called "evil-local" is not the owner).
function actorTint(revision, brand) {
    const name = String(revision.actorName || "").toLowerCase()
    if (name.startsWith("vm"))
        return brand.warn
    if (revision.ownerActor)
        return brand.muted
    return brand.accent
}

function shownChanges(revision, expanded) {
    const changes = changesOf(revision)
    return expanded ? changes : changes.slice(0, 3)
}

function expansionLabel(revision, expanded) {
    return expanded ? "Show fewer files" : "Show all " + changesOf(revision).length + " changed files"
}

function revertLabel(change) {
    return change.hasBefore ? "Restore…" : "Undo Add…"
}

// Title, message and button of the confirmation of a pending revert:
// { kind: "revision", revision } or { kind: "file", change, revision }.
function confirmation(pending) {
    const n = pending.revision.sequence
    if (pending.kind === "revision") {
        const k = changesOf(pending.revision).length
        return {
            title: "Undo revision " + n + "?",
            message: "Creates a new forward revert revision that undoes " + k + " file change" + (k === 1 ? "" : "s")
                     + " from rev " + n + ". Previous history stays intact.",
            button: "Commit Forward Undo"
        }
    }
    const change = pending.change
    const path = change.displayPath !== undefined ? change.displayPath : "this file"
    const name = change.displayPath !== undefined ? change.fileName : "file"
    if (change.hasBefore) {
        return {
            title: "Restore " + name + "?",
            message: "Restores " + path + " to its exact state before rev " + n + " as a new forward revision.",
            button: "Restore File"
        }
    }
    return {
        title: "Remove " + name + "?",
        message: "Removes " + path + " (added in rev " + n + ") via a new forward delete revision.",
        button: "Remove File"
    }
}
