.pragma library

// The MCP tool selection edits of the tool selector. A selection is an array
// of distinct tool names; each edit returns a new one.

function has(selection, name) {
    return selection.indexOf(name) !== -1
}

function toggled(selection, name) {
    return has(selection, name) ? selection.filter(function (entry) { return entry !== name })
                                : selection.concat([name])
}

function withAll(selection, names) {
    return selection.concat(names.filter(function (name, index) {
        return !has(selection, name) && names.indexOf(name) === index
    }))
}

function withoutAll(selection, names) {
    return selection.filter(function (name) { return names.indexOf(name) === -1 })
}

function toolNames(tools) {
    return tools.map(function (tool) { return tool.name })
}

function helpText(tool) {
    return tool.description ? tool.name + ": " + tool.description : tool.name
}
