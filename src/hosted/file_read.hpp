#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::remote {

// The whole file, none when it does not exist; other failures are
// Unavailable with the system's text.
quenlatch_protocol::Result<std::optional<std::string>> read_if_present(const std::filesystem::path& path);

// A reader's failure to take a hosted file: Invalid "invalid {file}: {reason}".
quenlatch_protocol::ProtocolError invalid_file(std::string_view file, const quenlatch_protocol::ProtocolError& reason);

}  // namespace quenlatch_daemon::remote
