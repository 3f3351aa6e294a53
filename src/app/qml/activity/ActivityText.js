.pragma library

// The activity feed's texts, from the revision and change maps of HistoryModel.

function changeCount(revision) {
    return revision && revision.changeCount ? revision.changeCount : 0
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

// A card's rows: the first three, or all of them from the model when expanded.
function shownChanges(revision, expanded, history) {
    if (expanded && history)
        return history.changesOf(revision.sequence)
    return revision && revision.firstChanges ? revision.firstChanges : []
}

function expansionLabel(revision, expanded) {
    return expanded ? "Show fewer files" : "Show all " + changeCount(revision) + " changed files"
}

function revertLabel(change) {
    return change.hasBefore ? "Restore…" : "Undo Add…"
}

// Title, message and button of the confirmation of a pending revert:
// { kind: "revision", revision } or { kind: "file", change, revision }.
function confirmation(pending) {
    const n = pending.revision.sequence
    if (pending.kind === "revision") {
        const k = changeCount(pending.revision)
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
