#pragma once

// The private atomic write of the hosted files: the bytes go to a fresh 0600
// sibling named "<stem>.tmp-<uuid>", are flushed, and replace the target by a
// rename, so a reader sees the old file or the new one, whole.

#include <filesystem>
#include <string_view>

#include "crypto/keys/key_files.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::remote {

// Written and flushed, not yet in place: `commit` renames it over the target.
quenlatch_protocol::Result<quenlatch_crypto::keys::StagedFile> stage_atomic_private(
    const std::filesystem::path& target, std::string_view bytes);

quenlatch_protocol::Result<void> write_atomic_private(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quenlatch_daemon::remote
