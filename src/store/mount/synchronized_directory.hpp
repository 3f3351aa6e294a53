#pragma once

// Synchronized directories: a folder holding a plaintext copy of the head
// whose edits become revisions and whose untouched files follow the head.
// The operations on a whole folder are methods of Workspace
// (mount_workspace, unmount_workspace, sync_workspace,
// refresh_unchanged_directory); these are their parts.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "protocol/records/commit_request.hpp"
#include "protocol/records/entry.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::mount {

using quenlatch_protocol::Result;

// Splits a request's operations into batches that each fit one commit and
// carry the directories their paths need.
std::vector<std::vector<quenlatch_protocol::Operation>> commit_batches(
    std::vector<quenlatch_protocol::Operation> operations);

// Brings the files nobody edited from the tree at `old_revision` to the tree
// at `new_revision`: a file or link is written, replaced or removed only
// while it still holds what the old tree put there.
Result<void> refresh_unchanged(sqlite::Workspace& workspace, const std::filesystem::path& directory,
                               std::uint64_t old_revision, std::uint64_t new_revision);

// The same between two trees already read; `new_revision` is where file
// contents are read.
Result<void> refresh_trees(sqlite::Workspace& workspace, const std::filesystem::path& directory,
                           const quenlatch_protocol::Tree& old_tree, const quenlatch_protocol::Tree& new_tree,
                           std::uint64_t new_revision);

}  // namespace quenlatch_store::mount
