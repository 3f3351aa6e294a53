/*
 * Supplies the fixed data behind connecting and disconnecting agents. A caller turns an identifier
 * into a row with find_spec; the row's config_kind then picks the TOML or the JSON editor, and for
 * JSON server_map_key names the member to edit. Everything is constant, so nothing here depends on
 * call order. Row order matters, since connect_all walks the table and reports agents in that
 * order.
 */
#include "mcp/agents/agent_table.hpp"

namespace olto_drive::agents {

namespace {

// Serves as Cline's detection marker. The row's config path spells out the same directory in full,
// so the two must change together.
constexpr std::string_view kClineStorage = ".config/Code/User/globalStorage/saoudrizwan.claude-dev";

}  // namespace

// The locations each agent documents for Linux. Claude Desktop has no Linux
// release: its row stays, with the XDG path of its file, and is never detected.
// Cursor, Windsurf and Zed ship Linux executables in place of macOS bundles.
const std::array<AgentSpec, 11> kAgentSpecs = {{
    {"claude-code", "Claude Code", "cli", "claude", AgentConfigKind::McpServersJson, ".claude.json", ".claude",
     ".claude/skills"},
    {"cursor", "Cursor", "ide", "cursor", AgentConfigKind::McpServersJson, ".cursor/mcp.json", ".cursor",
     ".cursor/skills"},
    {"codex", "Codex CLI", "cli", "codex", AgentConfigKind::CodexToml, ".codex/config.toml", ".codex",
     ".codex/skills"},
    {"claude-desktop", "Claude Desktop", "desktop", std::nullopt, AgentConfigKind::McpServersJson,
     ".config/Claude/claude_desktop_config.json", std::nullopt, ".claude/skills"},
    {"opencode", "OpenCode", "cli", "opencode", AgentConfigKind::OpencodeJson, ".config/opencode/opencode.json",
     ".config/opencode", ".agents/skills"},
    {"windsurf", "Windsurf", "ide", "windsurf", AgentConfigKind::McpServersJson, ".codeium/windsurf/mcp_config.json",
     ".codeium/windsurf", ".agents/skills"},
    {"zed", "Zed", "ide", "zed", AgentConfigKind::ZedJson, ".config/zed/settings.json", ".config/zed",
     ".agents/skills"},
    {"cline", "Cline", "ide", std::nullopt, AgentConfigKind::McpServersJson,
     ".config/Code/User/globalStorage/saoudrizwan.claude-dev/settings/cline_mcp_settings.json", kClineStorage,
     ".agents/skills"},
    {"gemini-cli", "Gemini CLI", "cli", "gemini", AgentConfigKind::McpServersJson, ".gemini/settings.json", ".gemini",
     ".agents/skills"},
    {"vscode", "VS Code / Copilot", "ide", "code", AgentConfigKind::VscodeJson, ".config/Code/User/mcp.json", ".vscode",
     ".agents/skills"},
    {"pi", "pi Agent", "cli", "pi", AgentConfigKind::McpServersJson, ".pi/agent/mcp.json", ".pi", ".agents/skills"},
}};

// The length is fixed by the declaration in the header: a missing entry would compile and leave an
// empty pattern at the end.
const std::array<std::string_view, 12> kProtectedRules = {
    "AGENTS.md", "CLAUDE.md", "GEMINI.md", ".cursorrules", ".windsurfrules", ".cursor/rules/**",
    "skills/**", "hooks/**", ".agents/**", ".claude/**", "SKILL.md", "*.instructions.md"};

// connect and disconnect ask for this on the JSON path; the Codex editor holds its own
// "mcp_servers" paths.
std::string_view server_map_key(AgentConfigKind kind) {
    switch (kind) {
        case AgentConfigKind::McpServersJson: return "mcpServers";
        case AgentConfigKind::CodexToml: return "mcp_servers";
        case AgentConfigKind::OpencodeJson: return "mcp";
        case AgentConfigKind::ZedJson: return "context_servers";
        case AgentConfigKind::VscodeJson: return "servers";
    }
    return "mcpServers";
}

// The pointer refers to a row of the static table, so callers may keep it. On a miss the loop has
// passed every row, so the message lists all identifiers, as in "unknown agent 'foo'; supported
// agents: claude-code, cursor, ...".
std::expected<const AgentSpec*, std::string> find_spec(std::string_view id) {
    std::string known;
    for (const AgentSpec& spec : kAgentSpecs) {
        if (spec.id == id) return &spec;
        if (!known.empty()) known += ", ";
        known += spec.id;
    }
    return std::unexpected("unknown agent '" + std::string(id) + "'; supported agents: " + known);
}

}  // namespace olto_drive::agents
