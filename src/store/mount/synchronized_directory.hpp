#pragma once

// Synchronized directories: a folder holding a plaintext copy of the head
// whose edits become revisions and whose untouched files follow the head.
// The operations on a whole folder are methods of Workspace
// (mount_workspace, unmount_workspace, sync_workspace,
// refresh_unchanged_directory); these are their parts.

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records/commit_request.hpp"
#include "protocol/records/entry.hpp"
#include "store/mount/marker.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::mount {

using quenlatch_protocol::Result;

// Splits a request's operations into batches that each fit one commit and
// carry the directories their paths need.
std::vector<std::vector<quenlatch_protocol::Operation>> commit_batches(
    std::vector<quenlatch_protocol::Operation> operations);

// What a scan of the folder found changed since the tree it compared the
// folder with: the paths its operations name, each with everything below it,
// except a directory the scan found made, which covers only itself: what the
// folder lacks below it the folder never had (a refresh cut short had not
// written it yet), and what it holds there the scan named one by one.
// There the folder's own state is at least as new as any commit of the scan.
class ScannedChanges {
public:
    ScannedChanges() = default;
    explicit ScannedChanges(std::span<const quenlatch_protocol::Operation> operations) { add(operations); }

    void add(std::span<const quenlatch_protocol::Operation> operations);
    void add(std::string_view path) { paths_.emplace(path); }
    bool covers(std::string_view path) const;

private:
    std::set<std::string, std::less<>> paths_;
    std::set<std::string, std::less<>> made_;
};

// Brings the folder from the tree at `old_revision` to the tree at
// `new_revision` where nobody changed it: what both trees hold alike and what
// the scan found changed are left as they are; a file or link is replaced or
// removed only while it still holds what the old tree put there, and one the
// old tree held that is gone now (removed since the scan) is never put back.
// Answers the paths where the folder kept a state of its own instead: an
// edit there that the scan did not see was made on the old tree.
Result<std::vector<std::string>> refresh_unchanged(sqlite::Workspace& workspace, const std::filesystem::path& directory,
                                                   std::uint64_t old_revision, std::uint64_t new_revision,
                                                   const ScannedChanges& scanned);

// The same between two trees already read (a file's contents are those of
// its entry in `new_tree`).
Result<std::vector<std::string>> refresh_trees(sqlite::Workspace& workspace, const std::filesystem::path& directory,
                                               const quenlatch_protocol::Tree& old_tree,
                                               const quenlatch_protocol::Tree& new_tree, const ScannedChanges& scanned);

// What a collection looks at for the paths a refresh left as the folder
// kept them: each with the directories above it, so that one removed or
// replaced by something else there is seen whole.
sqlite::CopyChanges changes_at(const std::vector<std::string>& kept);

// Commits the folder's edits and brings it to the head: the sync of a
// folder whose marker `registry` is, under `grant`, looking at what
// `changes` names (and at what the registry holds back or leaves out).
Result<quenlatch_protocol::MountStatus> sync_folder(sqlite::Workspace& workspace, const std::filesystem::path& directory,
                                                    MountRegistry registry, const quenlatch_protocol::Grant& grant,
                                                    const sqlite::CopyChanges& changes);

// refresh_unchanged from the registry's revision to `head`, held edits left
// as they are, then both markers name `head`; where the folder kept a state
// of its own, what it holds there is committed or held first, as a sync
// does.
Result<void> refresh_folder(sqlite::Workspace& workspace, const std::filesystem::path& directory,
                            MountRegistry registry, std::uint64_t head, ScannedChanges scanned);

}  // namespace quenlatch_store::mount
