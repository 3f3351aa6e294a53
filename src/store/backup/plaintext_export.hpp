#pragma once

// A revision's tree written out as ordinary files, directories and links.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::Result;

// Writes the tree at `revision` (the head when absent) into `destination`,
// which must be new or empty; every location is reached from the destination
// without following a link, and nothing that is already there is replaced.
// The revision exported.
Result<std::uint64_t> export_revision(sqlite::Workspace& workspace, const std::filesystem::path& destination,
                                      std::optional<std::uint64_t> revision);

}  // namespace quenlatch_store::backup
