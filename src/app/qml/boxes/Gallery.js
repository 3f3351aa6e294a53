.pragma library

// What the templates gallery derives from the store's templates.

const knownCategories = ["minimal", "memory", "code", "review", "research", "ops", "custom"]

function capitalisedWords(text) {
    return text.split(/(\s+)/).map(function (word) {
        return word.charAt(0).toUpperCase() + word.slice(1).toLowerCase()
    }).join("")
}

// "All", then the known categories present in their fixed order (labelled as
// their first template labels them), then the others by key.
function availableCategories(templates) {
    const keys = templates.map(function (t) { return t.categoryKey })
    const categories = [{ key: "all", label: "All" }]
    knownCategories.forEach(function (key) {
        const first = templates.find(function (t) { return t.categoryKey === key })
        if (first)
            categories.push({ key: key, label: first.categoryLabel })
    })
    keys.filter(function (key, index) { return knownCategories.indexOf(key) === -1 && keys.indexOf(key) === index })
        .sort()
        .forEach(function (key) { categories.push({ key: key, label: capitalisedWords(key) }) })
    return categories
}

function filtered(templates, category) {
    return category === "all" ? templates : templates.filter(function (t) { return t.categoryKey === category })
}

function mcpText(t, totalMcpToolCount) {
    return t.mcp_tools.length + " / " + Math.max(totalMcpToolCount, t.mcp_tools.length) + " MCP"
}

function cliText(t) {
    const tools = t.cli_tools
    if (tools.length === 0)
        return "Zero CLI runtimes"
    if (tools.length <= 4)
        return "CLI: " + tools.join(", ")
    return "CLI: " + tools.slice(0, 3).join(", ") + " +" + (tools.length - 3)
}

function starterText(t) {
    const files = t.starter_files
    return files.slice(0, 3).join(" · ") + (files.length > 3 ? " +" + (files.length - 3) : "")
}
