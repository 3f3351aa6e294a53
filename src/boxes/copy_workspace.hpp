#pragma once

// A consistent copy of a workspace directory taken while it may be in use:
// the database through SQLite's online backup, the other files one by one.

#include <filesystem>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::boxes {

// The database at `source` copied page by page into `destination` (made 0600).
quenlatch_protocol::Result<void> online_backup(const std::filesystem::path& source,
                                               const std::filesystem::path& destination);
// Regular files and directories, recursively, without links or the files of
// a running daemon, mounts and outside connections (those only at the top).
quenlatch_protocol::Result<void> copy_dir_filtered(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination, bool top);

}  // namespace quenlatch_store::boxes
