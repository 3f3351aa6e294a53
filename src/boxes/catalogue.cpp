/*
 * Holds the fixed table of MCP tools and checks names against it. The listing functions copy the
 * table out in its own order, and the validators trim their input before comparing it. Matching is
 * exact and case-sensitive. trim is shared with the check of command-line tool names and knows
 * Unicode white space as well as ASCII.
 */
#include "boxes/catalogue.hpp"

#include <algorithm>
#include <array>

namespace quenlatch_store::box_templates {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The views refer to string literals, which live as long as the program, so a row owns nothing.
struct Row {
    std::string_view name, group, description;
};

// The row order is the order in listings and in the error message for an unknown name.
// kTotalMcpTools has to match the number of rows: too small doesn't compile, and too large leaves
// rows with empty names at the end.
constexpr std::array<Row, kTotalMcpTools> kCatalogue{{
    {"workspace_status", "read",
     "Inspect workspace identity, head revision, tree hash, key provider, and open conflict count."},
    {"workspace_brief", "read",
     "Return a single compact workspace brief with status, latest handoffs, conflicts, staged changes, and memory "
     "files."},
    {"workspace_list", "read", "List workspace paths, kinds, stable bindings, and sizes at any revision."},
    {"workspace_read", "read", "Read UTF-8 files or symlinks at a revision with bounded offset/limit pagination."},
    {"workspace_diff", "read", "Show file, kind, mode, and attribution changes for recent revisions."},
    {"workspace_history", "read",
     "Return ordered revision identities, parent hashes, canonical tree hashes, and attribution."},
    {"memory_save", "memory", "Atomically save one Markdown fact and update its MEMORY.md index."},
    {"memory_recall", "memory",
     "Zero-knowledge hybrid recall combining SQLite FTS5 BM25 and 384-dim cosine similarity via RRF."},
    {"workspace_mkdir", "write", "Create a directory as an attributed revision subject to workspace grants."},
    {"workspace_stage", "write", "Stage one attributed file write for review and conditional publication."},
    {"workspace_stage_review", "write", "Inspect pending staged change sets awaiting publication."},
    {"workspace_publish", "write",
     "Publish a staged change set via the conditional planner, returning a receipt or preserved conflict."},
    {"workspace_delete", "write", "Delete a file, symlink, or directory as an attributed revision."},
    {"workspace_move", "write", "Move or rename a file or directory within the workspace as an attributed revision."},
    {"workspace_conflicts", "review",
     "List durable conflict records including base/comparison heads, actors, and reasons."},
    {"workspace_conflict_inspect", "review",
     "Inspect a single preserved conflict and its candidate operations for side-by-side resolution."},
    {"workspace_resolve", "review",
     "Resolve a preserved conflict by publishing merged content as a fresh conditional revision."},
    {"workspace_handoff", "review",
     "Record a durable cross-agent handoff with objective, revision pointers, validation, and next action."},
    {"workspace_handoffs", "review", "Retrieve durable cross-agent handoffs by exact ID or recent history."},
    {"workspace_backup", "ops", "Create an independently recoverable encrypted local backup bundle."},
    {"hosted_status", "ops",
     "Inspect hosted Olto Drive sync configuration, remote revision, and offline commit queue depth."},
}};

// Spellings with a hyphen and with an underscore are separate entries. Neither is turned into the
// other, so callers must handle both.
constexpr std::array<std::string_view, 8> kProfiles{"owner",    "agent",     "memory",     "memory_only", "readonly",
                                                    "read_only", "stage-only", "stage_only"};

// The UTF-8 encodings of the Unicode white-space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces{
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// Gives the length in bytes of one white-space character at the start, or 0 if there is none. The
// range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return. A
// no-break space counts 2 bytes, an ideographic space 3.
std::size_t space_at_start(std::string_view text) {
    if (text.empty()) return 0;
    const char c = text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (std::string_view space : kWideSpaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

// The mirror of space_at_start. Comparing whole encodings means a character is removed entirely or
// not at all, so a cut never leaves half of one behind.
std::size_t space_at_end(std::string_view text) {
    if (text.empty()) return 0;
    const char c = text.back();
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (std::string_view space : kWideSpaces)
        if (text.ends_with(space)) return space.size();
    return 0;
}

// Built from the table when an unknown name is reported, so the message can't fall behind the
// rows.
std::string joined_names() {
    std::string names;
    for (const Row& row : kCatalogue) {
        if (!names.empty()) names += ", ";
        names += row.name;
    }
    return names;
}

}  // namespace

// Takes off one character per step until the helpers return 0, which they also do for empty text,
// so text made only of white space ends empty. A no-break space, a space, "git" and a line feed
// lose 2, 1 and then 1 bytes, leaving "git". The result is a copy and doesn't depend on the
// input's lifetime.
std::string trim(std::string_view text) {
    while (const std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (const std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return std::string(text);
}

std::vector<McpToolInfo> all_mcp_tools() {
    std::vector<McpToolInfo> tools;
    for (const Row& row : kCatalogue)
        tools.push_back({std::string(row.name), std::string(row.group), std::string(row.description)});
    return tools;
}

std::vector<std::string> all_mcp_tool_names() {
    std::vector<std::string> names;
    for (const Row& row : kCatalogue) names.emplace_back(row.name);
    return names;
}

// Does no trimming itself, so " memory_save" is unknown here although validate_mcp_tools accepts
// it.
bool is_valid_mcp_tool(std::string_view name) {
    return std::ranges::any_of(kCatalogue, [&](const Row& row) { return row.name == name; });
}

// Keeps the order in which names first appear and drops blanks and repeats. The first unknown name
// fails the whole list, and nothing kept so far is returned.
Result<std::vector<std::string>> validate_mcp_tools(const std::vector<std::string>& tools) {
    std::vector<std::string> kept;
    for (const std::string& given : tools) {
        std::string tool = trim(given);
        if (tool.empty()) continue;
        if (!is_valid_mcp_tool(tool))
            return fail(ProtocolError::invalid("unknown MCP tool '" + tool + "'; valid tools: " + joined_names()));
        if (std::ranges::find(kept, tool) == kept.end()) kept.push_back(std::move(tool));
    }
    // Reached with an empty list or one of blanks only. validate_cli_tools differs here: it
    // accepts an empty result.
    if (kept.empty()) return fail(ProtocolError::invalid("at least one MCP tool must be enabled on a box"));
    return kept;
}

// Returns the trimmed spelling as given, so " read_only " comes back as "read_only" and not as
// "readonly".
Result<std::string> validate_grant_profile(std::string_view profile) {
    std::string trimmed = trim(profile);
    if (std::ranges::find(kProfiles, std::string_view(trimmed)) != kProfiles.end()) return trimmed;
    // The message lists five names, while the table also takes others such as "memory_only".
    return fail(ProtocolError::invalid("unknown grant profile '" + trimmed +
                                       "' (expected readonly, memory, agent, stage-only, or owner)"));
}

}  // namespace quenlatch_store::box_templates
