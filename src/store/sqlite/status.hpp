#pragma once

#include <filesystem>
#include <string_view>

#include "protocol/daemon/reports.hpp"
#include "store/sqlite/database.hpp"
#include "store/sqlite/tree/tree_hash.hpp"

namespace quenlatch_store::sqlite {

// The head of the history, checked (the last revision against its parent and
// stored tree, the workspace row's head against the last sequence), and the
// workspace row's counters.
Result<quenlatch_protocol::WorkspaceStatus> status(Connection& connection, const std::filesystem::path& root,
                                                   std::string_view key_provider,
                                                   const StoredTreeHash& tree_hash = stored_tree_hash);

}  // namespace quenlatch_store::sqlite
