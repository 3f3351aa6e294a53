#pragma once

// The one catalogue of MCP tools a box may allow, and the checks that turn a
// user's tool list and grant profile into stored values. Plain data: the MCP
// server reads the same table.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::box_templates {

using quenlatch_protocol::Result;

struct McpToolInfo {
    std::string name;
    std::string group;
    std::string description;
};

inline constexpr std::size_t kTotalMcpTools = 21;

std::vector<McpToolInfo> all_mcp_tools();
std::vector<std::string> all_mcp_tool_names();
bool is_valid_mcp_tool(std::string_view name);
// Trimmed, blanks skipped, duplicates dropped, first-seen order; at least one tool.
Result<std::vector<std::string>> validate_mcp_tools(const std::vector<std::string>& tools);
// The trimmed text when it names a grant profile, stored as typed.
Result<std::string> validate_grant_profile(std::string_view profile);

// White space trimmed from both ends (ASCII and the Unicode spaces).
std::string trim(std::string_view text);

}  // namespace quenlatch_store::box_templates

namespace quenlatch_protocol::json {
template <>
struct Schema<quenlatch_store::box_templates::McpToolInfo> {
    using T = quenlatch_store::box_templates::McpToolInfo;
    static constexpr std::string_view name = "McpToolInfo";
    static constexpr auto fields = Fields{field("name", &T::name), field("group", &T::group),
                                              field("description", &T::description)};
};
}  // namespace quenlatch_protocol::json
