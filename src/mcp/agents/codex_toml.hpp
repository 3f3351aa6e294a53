#pragma once

// The Codex configuration (TOML): its "olto-drive" server read back, and the
// server's own [mcp_servers.olto-drive] table written or removed as a splice
// of the text that leaves every other byte (tables, keys, comments, blank
// lines) alone. A server written some other way (inline, dotted keys) is
// refused rather than rewritten.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olto_drive::agents::codex {

// The string arguments of the server when the document defines one; none
// when it does not; an error when the text is not TOML this reader knows.
std::expected<std::optional<std::vector<std::string>>, std::string> configured_args(std::string_view text);

std::expected<std::string, std::string> upsert_entry(std::string_view text, std::string_view command,
                                                     const std::vector<std::string>& args);

// The text without the server's table; none when there is none.
std::expected<std::optional<std::string>, std::string> remove_entry(std::string_view text);

}  // namespace olto_drive::agents::codex
