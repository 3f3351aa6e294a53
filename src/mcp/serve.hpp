#pragma once

// `olto-drive mcp`: this process as the MCP server of one coding agent on
// standard input and output, reaching the workspace through its daemon.

#include <filesystem>
#include <optional>
#include <string>

#include "daemon/secret_text.hpp"
#include "mcp/tools/local_mcp.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive::mcp {

// The box allow-list of "box-manifest.json" in the workspace (none when the
// file is missing, unreadable or lists no tool) and the box's name.
BoxSettings box_settings(const std::filesystem::path& workspace);

// Serves one connection to its end. Fails for an unknown grant profile
// (before reading anything) and when the input ends before initialize.
quenlatch_protocol::Result<void> serve(std::filesystem::path workspace,
                                       std::optional<quenlatch_daemon::SecretText> passphrase, std::string agent,
                                       std::string grant_profile);

}  // namespace olto_drive::mcp
