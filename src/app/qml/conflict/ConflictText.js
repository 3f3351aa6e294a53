.pragma library

// The review sheet's decisions are a map from operation position to
// { decision: "keepLocal" | "keepAgent" | "edited", text }, replaced whole on
// every change so that bindings follow.

function operations(detail) {
    return detail && detail.candidate && detail.candidate.operations ? detail.candidate.operations : []
}

// An upload's content is sealed on the server and a write without readable
// content has nothing to write: neither can be taken from the agent.
function agentKeepable(op) {
    return op.kind !== "writeUpload" && !(op.kind === "write" && op.content !== "present")
}

function allAgent(ops) {
    const decisions = {}
    for (let i = 0; i < ops.length; ++i)
        decisions[i] = { decision: agentKeepable(ops[i]) ? "keepAgent" : "keepLocal" }
    return decisions
}

function allLocal(ops) {
    const decisions = {}
    for (let i = 0; i < ops.length; ++i)
        decisions[i] = { decision: "keepLocal" }
    return decisions
}

function withEntry(map, key, value) {
    const copy = Object.assign({}, map)
    copy[key] = value
    return copy
}

function effective(decisions, index) {
    return decisions[index] ? decisions[index].decision : "keepAgent"
}

function label(decision) {
    return decision === "keepLocal" ? "Local" : decision === "edited" ? "Edited" : "Agent"
}

function agentTitle(guardrail) {
    return guardrail ? "Approve Agent" : "Keep Agent"
}

function commitTitle(ops, decisions, guardrail) {
    if (ops.length >= 2)
        return "Commit All " + ops.length + " Decisions"
    switch (effective(decisions, 0)) {
    case "keepLocal": return "Keep Local"
    case "edited": return "Commit Edited"
    default: return agentTitle(guardrail)
    }
}

// The edited text when the decision is an edit, else the agent's text.
function mergedText(decisions, index, op) {
    const entry = decisions[index]
    if (entry && entry.decision === "edited")
        return entry.text
    return op && op.decodedUTF8 !== undefined ? op.decodedUTF8 : ""
}

function lastComponent(path) {
    const parts = String(path).split("/")
    return parts[parts.length - 1]
}

function revisionLine(detail) {
    const base = detail.base_revision !== undefined ? detail.base_revision : "?"
    const head = detail.comparison_head !== undefined ? detail.comparison_head : "?"
    return "Base rev " + base + " → Head rev " + head
}

function or(value, fallback) {
    return value !== undefined && value !== null ? value : fallback
}
