#pragma once

// The eleven outside coding agents whose configuration can name this
// program's MCP server, with where each keeps its files on Linux: the one
// table of that mapping.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace olto_drive::agents {

// Where the agent keeps its MCP servers, and in which file format.
enum class AgentConfigKind : std::uint8_t { McpServersJson, CodexToml, OpencodeJson, ZedJson, VscodeJson };

struct AgentSpec {
    std::string_view id;
    std::string_view name;
    std::string_view category;  // "cli", "ide" or "desktop"
    std::optional<std::string_view> executable;
    AgentConfigKind config_kind;
    // Below the home directory.
    std::string_view config_path;
    // Its existence marks the agent as installed; absent for an agent that
    // has no Linux release, which keeps its row and is never detected.
    std::optional<std::string_view> detection_marker;
    std::string_view skill_dir;
};

extern const std::array<AgentSpec, 11> kAgentSpecs;

// The twelve instruction-path patterns shown with the listing.
extern const std::array<std::string_view, 12> kProtectedRules;

// The member of a JSON configuration that holds the servers ("mcpServers", ...).
std::string_view server_map_key(AgentConfigKind kind);

// The spec of an identifier, compared byte for byte, or the unknown-agent message.
std::expected<const AgentSpec*, std::string> find_spec(std::string_view id);

}  // namespace olto_drive::agents
