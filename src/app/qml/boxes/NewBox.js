.pragma library

// What the new-box wizard derives from its state and the store.

function plural(count, word) {
    return count + " " + word + (count === 1 ? "" : "s")
}

function templateWithId(templates, id) {
    return templates.find(function (entry) { return entry.id === id }) || null
}

// The template a wizard without a chosen one starts from: "memory-hub",
// else "blank", else the first listed.
function defaultTemplate(templates) {
    return templateWithId(templates, "memory-hub") || templateWithId(templates, "blank") || templates[0] || null
}

// The agents offered for binding: the detected ones, else every reported one.
function offeredAgents(agents) {
    const detected = agents.filter(function (agent) { return agent.detected === true })
    return detected.length > 0 ? detected : agents
}

function summaryLine(mcpCount, totalCount, cliCount, grant, agentCount) {
    return "Creates encrypted Box with " + mcpCount + "/" + Math.max(totalCount, mcpCount) + " MCP tools, "
           + cliCount + " CLI runtime" + (cliCount === 1 ? "" : "s") + ", grant: " + grant
           + (agentCount >= 1 ? ", binds " + plural(agentCount, "agent") : "")
}
