#pragma once

#include <filesystem>

#include "platform/file_descriptor.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_platform {

// Waits for an exclusive flock on `path` (made 0600, never through a link),
// across threads and processes; the lock is held while the descriptor lives.
quenlatch_protocol::Result<FileDescriptor> lock_file(const std::filesystem::path& path);

}  // namespace quenlatch_platform
