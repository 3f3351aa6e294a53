#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive::cli {

// "~" (alone or followed by "/") becomes the home directory; any other
// relative path is taken against the current directory.
quenlatch_protocol::Result<std::filesystem::path> resolve_workspace(const std::filesystem::path& given);

// One line from standard input, read a byte at a time so that nothing past
// the line is consumed; the line break is not part of the result.
quenlatch_protocol::Result<quenlatch_daemon::SecretText> read_passphrase_line(int descriptor);

}  // namespace olto_drive::cli
