.pragma library

// The figures the box cards and the inspector show, worked out from a box,
// its template and the store's catalogue size.

function isSet(value) { return value !== undefined && value !== null }

// The box the app works on: flagged active, named by the active id, or at
// the app's workspace.
function isActive(box, activeBoxId, workspacePath) {
    return !!box.active || (isSet(activeBoxId) && activeBoxId !== "" && box.id === activeBoxId)
        || box.workspace_path === workspacePath
}

// {templateLabel, mcpList, mcpTotal, cliList, grant}: the box's own values,
// else its template's; absent values are null.
function cardFigures(box, template, storeTotal) {
    const label = isSet(box.displayTemplateName) ? box.displayTemplateName : template ? template.name : null
    const mcpList = isSet(box.mcp_tools) ? box.mcp_tools : template ? template.mcp_tools : null
    const mcpTotal = isSet(box.total_mcp_tools) ? box.total_mcp_tools
                                               : Math.max(storeTotal, mcpList ? mcpList.length : 0)
    const cliList = isSet(box.cli_tools) ? box.cli_tools : template ? template.cli_tools : null
    let grant = null
    if (isSet(box.grant_profile) && box.grant_profile !== "")
        grant = isSet(box.resolvedGrantProfile) ? box.resolvedGrantProfile : box.grant_profile
    else if (template)
        grant = isSet(template.parsedGrantProfile) ? template.parsedGrantProfile : template.grant_profile
    return { templateLabel: label, mcpList: mcpList, mcpTotal: mcpTotal, cliList: cliList, grant: grant }
}

function mcpHelp(count, total) {
    return total - count < 1 ? "All " + total + " MCP tools enabled"
                             : (total - count) + " unused MCP tools excluded from this box"
}

// Up to five names, else the first four and "+n".
function cliText(names) {
    if (names.length <= 5)
        return names.join(", ")
    return names.slice(0, 4).join(", ") + " +" + (names.length - 4)
}

// {total, enabled, excluded, binDir} of a doctor report, falling back to the box.
function doctorFigures(report, box, storeTotal) {
    const total = isSet(report.mcp_total_count) ? report.mcp_total_count
                : isSet(box.total_mcp_tools) ? box.total_mcp_tools : storeTotal
    const enabled = isSet(report.mcp_enabled_count) ? report.mcp_enabled_count
                  : isSet(box.mcp_tools) ? box.mcp_tools.length : total
    const excluded = isSet(report.excluded_bloat_count) ? report.excluded_bloat_count : Math.max(total - enabled, 0)
    const binDir = isSet(report.bin_dir) ? report.bin_dir : isSet(box.bin_dir) ? box.bin_dir : null
    return { total: total, enabled: enabled, excluded: excluded, binDir: binDir }
}

// The inspector's drafts from a box, else its template, else the catalogue.
function drafts(box, template, allTools) {
    let grant = "agent"
    if (isSet(box.resolvedGrantProfile))
        grant = box.resolvedGrantProfile
    else if (isSet(box.grant_profile) && box.grant_profile !== "")
        grant = ""
    else if (template && isSet(template.parsedGrantProfile))
        grant = template.parsedGrantProfile
    const mcp = isSet(box.mcp_tools) ? box.mcp_tools
              : template ? template.mcp_tools : allTools.map(function (tool) { return tool.name })
    const cli = isSet(box.cli_tools) ? box.cli_tools : template ? template.cli_tools : []
    return { grant: grant, mcp: mcp.slice(), cli: cli.slice() }
}
