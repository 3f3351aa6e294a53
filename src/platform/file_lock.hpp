#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_descriptor.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_platform {

// Waits for an exclusive flock on `path` (made 0600, never through a link),
// across threads and processes; the lock is held while the descriptor lives.
quenlatch_protocol::Result<FileDescriptor> lock_file(const std::filesystem::path& path);

// Takes the exclusive flock on the existing file `path` without waiting:
// none while another descriptor holds it; an error when it cannot be opened.
quenlatch_protocol::Result<std::optional<FileDescriptor>> try_lock_file(const std::filesystem::path& path);

}  // namespace quenlatch_platform
