.pragma library

// What the drive screen derives from an overview and the model's lists.

function isSet(value) {
    return value !== undefined && value !== null
}

function nonEmpty(text) {
    return isSet(text) && String(text) !== ""
}

function plural(count, word) {
    return count + " " + word + (count === 1 ? "" : "s")
}

// `box_count`, else the listed boxes, at least one.
function boxCount(overview, boxes) {
    if (isSet(overview.box_count))
        return overview.box_count
    return Math.max(boxes ? boxes.length : 0, 1)
}

// The label and the palette name of the sync status.
function syncStatus(overview) {
    const hosted = overview.hosted
    if (isSet(hosted) && hosted.connected) {
        const pending = hosted.pending_offline_commits
        if (isSet(pending) && pending >= 1)
            return { text: pending + " Queued", tint: "warn" }
        return { text: "Cloud Synced", tint: "live" }
    }
    if (isSet(overview.cloud) && overview.cloud.connected)
        return { text: "Backup Synced", tint: "live" }
    return { text: "Local Encrypted", tint: "accent" }
}

function activeBoxEntry(boxes, activeBoxId, workspacePath) {
    if (!boxes)
        return null
    for (let i = 0; i < boxes.length; ++i) {
        const box = boxes[i]
        if (box.active || (isSet(activeBoxId) && box.id === activeBoxId)
                || box.workspace_path === workspacePath)
            return box
    }
    return null
}

function capitalisedWords(text) {
    return text.replace(/[-_]/g, " ").split(" ").map(function (word) {
        return word.length === 0 ? word : word.charAt(0).toUpperCase() + word.slice(1).toLowerCase()
    }).join(" ")
}

function displayTemplateName(entry) {
    if (!entry)
        return ""
    if (nonEmpty(entry.template_name))
        return entry.template_name
    if (nonEmpty(entry.template_id))
        return capitalisedWords(entry.template_id)
    return ""
}

function templateLabel(activeBox, entry) {
    if (activeBox && nonEmpty(activeBox.template_name))
        return activeBox.template_name
    const fromEntry = displayTemplateName(entry)
    if (fromEntry !== "")
        return fromEntry
    if (activeBox && nonEmpty(activeBox.template_id))
        return capitalisedWords(activeBox.template_id)
    return ""
}

// A count from the overview's active box, else from the listed entry; null when unknown.
function toolCount(activeBox, entry, countField, listField) {
    if (activeBox && isSet(activeBox[countField]))
        return activeBox[countField]
    if (entry && isSet(entry[listField]))
        return entry[listField].length
    return null
}

// The tool profile chip: its text ("" when left out) and whether it is zero bloat.
function profileChip(overview, boxes, activeBoxId, workspacePath) {
    const activeBox = overview.active_box
    const entry = activeBoxEntry(boxes, activeBoxId, workspacePath)
    const parts = []
    const label = templateLabel(activeBox, entry)
    if (label !== "")
        parts.push(label)
    const mcp = toolCount(activeBox, entry, "mcp_tool_count", "mcp_tools")
    if (mcp !== null)
        parts.push(mcp + " MCP")
    const cli = toolCount(activeBox, entry, "cli_tool_count", "cli_tools")
    if (cli !== null)
        parts.push(cli === 0 ? "Zero Bloat" : cli + " CLI")
    return { text: parts.join(" · "), zeroBloat: cli === 0 }
}

function connectedAgents(report) {
    if (!report || !report.agents)
        return 0
    return report.agents.filter(function (agent) { return agent.connected }).length
}

function conflictActor(conflict) {
    const actor = conflict.actor
    if (isSet(actor) && nonEmpty(actor.actor))
        return actor.actor
    return "Agent"
}

function conflictDetail(conflict, firstCharacters) {
    return conflictActor(conflict) + " · " + firstCharacters(conflict.created_at || "", 10)
}

function stagedHelp(count) {
    return count + " staged agent proposal" + (count === 1 ? "" : "s") + " awaiting review"
}

// The account badge's letter: from the email when there is one (even empty), else the name.
function accountLetter(account, firstCharacters) {
    const profile = account.profile
    if (!isSet(profile))
        return "S"
    const source = isSet(profile.email) ? profile.email : (profile.display_name || "")
    return firstCharacters(source, 1).toUpperCase()
}

function accountHelp(account) {
    const profile = account.profile
    if (!isSet(profile))
        return "Signed in · Open Settings"
    const parts = [profile.display_name, profile.email, profile.organization].filter(nonEmpty)
    if (parts.length === 0)
        return "Signed in · Open Settings"
    return parts.join(" · ") + " · Open Settings"
}

// Which block the column starts with. A workspace the app's setup could not
// finish is set up again, never unlocked.
function contentState(overview, loaded, locked, setupUnfinished) {
    // A workspace under a passphrase with no daemon holding its keys gives
    // no overview at all: it is locked, not unreadable.
    if (!isSet(overview))
        return locked ? "locked" : loaded ? "unreadable" : "loading"
    if (!overview.workspace_exists || (setupUnfinished && !overview.authorized))
        return "firstRun"
    if (!overview.authorized || locked)
        return "locked"
    return "ready"
}
