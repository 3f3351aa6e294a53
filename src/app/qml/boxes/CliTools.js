.pragma library

// The CLI tool list edits of the chip editor. Each returns a new list; the
// caller's list is never changed in place.

const quickSuggestions = ["git", "cargo", "rustc", "node", "bun", "uv", "python3", "go", "rg", "gh"]

// The list with `name` (trimmed) at the end, unless it is blank or listed.
function appended(list, name) {
    const trimmed = String(name).trim()
    if (trimmed === "" || list.indexOf(trimmed) !== -1)
        return list
    return list.concat([trimmed])
}

// The names typed into the entry field: separated by commas, spaces and line
// feeds only (a tab stays inside a name).
function typedNames(text) {
    return String(text).split(/[, \n]/).map(function (part) { return part.trim() })
                       .filter(function (part) { return part !== "" })
}

function withTyped(list, text) {
    return typedNames(text).reduce(appended, list)
}

function without(list, name) {
    return list.filter(function (entry) { return entry !== name })
}

// The quick-add names not yet listed, in their fixed order.
function suggestions(list) {
    return quickSuggestions.filter(function (name) { return list.indexOf(name) === -1 })
}
