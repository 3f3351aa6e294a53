.pragma library

// The figures the doctor and the inspector's drafts show, worked out from a
// box, its template and the store's catalogue.

function isSet(value) { return value !== undefined && value !== null }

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
