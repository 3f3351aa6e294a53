#pragma once

// Agents' JSON configuration files, which may hold comments and trailing
// commas (VS Code, Zed): read tolerantly, and the one "olto-drive" server
// entry inserted, replaced or removed as a splice of the text, so that every
// other byte (comments, layout, key order) stays as it was.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olto_drive::agents {

inline constexpr std::string_view kServerName = "olto-drive";

// Standard JSON, or else the text without comments and trailing commas.
std::expected<nlohmann::json, std::string> parse_json_lenient(std::string_view text);

// The text with `entry` under "olto-drive" in the root's member `map_key`
// (made, or replacing a member that is not an object). Empty or blank text
// starts a new document. Fails when the root is not an object or the text is
// not JSON with comments.
std::expected<std::string, std::string> upsert_json_entry(std::string_view text, std::string_view map_key,
                                                          const nlohmann::json& entry);

// The text without the "olto-drive" member of `map_key`; none when it holds none.
std::expected<std::optional<std::string>, std::string> remove_json_entry(std::string_view text,
                                                                         std::string_view map_key);

}  // namespace olto_drive::agents
