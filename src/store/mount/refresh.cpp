// Refreshing the untouched files of a plaintext copy to a newer tree. What a
// person or program changed since the old tree was written, or since the
// scan a sync committed, is never overwritten, removed or put back: it stays
// as it is and the next sync commits it (or holds it as a conflict).

#include <span>

#include "core/path.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/mount/synchronized_directory.hpp"
#include "store/sqlite/stored_files.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::mount {

namespace fs = std::filesystem;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Tree;

namespace {

std::string_view text_of(const quenlatch_protocol::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether a file still holds exactly what `entry` put there.
ContentCheck holds(const sqlite::Workspace& workspace, const Entry& entry) {
    return [&workspace, &entry](std::string_view bytes) {
        if (bytes.size() != entry.length || !entry.content_id) return false;
        const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return workspace.keys().content_id(view) == *entry.content_id;
    };
}

const Entry* find(const Tree& tree, const std::string& path) {
    const auto found = tree.find(path);
    return found == tree.end() ? nullptr : &found->second;
}

// Whether the newer tree shows the same thing at this path as the older one.
bool same_content(const Entry& older, const Entry& newer) {
    if (older.kind != newer.kind) return false;
    switch (older.kind) {
        case EntryKind::File: return older.content_id == newer.content_id;
        case EntryKind::Symlink: return older.symlink == newer.symlink;
        case EntryKind::Directory: return true;
    }
    return false;
}

class Refresh {
public:
    Refresh(sqlite::Workspace& workspace, const PlaintextDirectory& directory)
        : workspace_(workspace), directory_(directory) {}

    // Whether the folder follows the new tree at the entry's path now (or
    // had nothing there to give up); false where it keeps its own state.
    Result<bool> bring(const Entry& entry, const Entry* old);
    Result<bool> drop(const Entry& entry);

private:
    // Straight from the entry's file version: a read by path would check the
    // head's revision chain again for every file, which costs as much as that
    // revision is large (an undo of thousands of files).
    Result<std::string> content(const Entry& entry) {
        if (!entry.file_version)
            return quenlatch_protocol::fail(quenlatch_protocol::ProtocolError::integrity("file has no manifest"));
        QL_TRY(const auto bytes, sqlite::stored_plaintext(workspace_.connection(), workspace_.keys(), *entry.file_version));
        return std::string(text_of(bytes));
    }

    sqlite::Workspace& workspace_;
    const PlaintextDirectory& directory_;
};

Result<bool> Refresh::bring(const Entry& entry, const Entry* old) {
    // No directory is made on the way: a new one comes before what it holds,
    // and one that is missing was removed in the folder.
    QL_TRY(auto parent, directory_.parent_of(entry.path, false));
    if (!parent) return false;
    const std::string_view name = leaf_name(entry.path);
    QL_TRY(const auto status, status_at(parent->get(), name));
    if (old) {
        // Only a file that still holds the old tree's bytes follows; anything
        // else there (or nothing, once removed) is the folder's own newer state.
        if (old->kind != EntryKind::File || entry.kind != EntryKind::File || !status || !S_ISREG(status->st_mode))
            return false;
        QL_TRY(const std::string bytes, content(entry));
        bool current = false;
        const auto replaceable = [&](std::string_view held) {
            current = holds(workspace_, entry)(held);
            return !current && holds(workspace_, *old)(held);
        };
        QL_TRY(const bool replaced, replace_file_at(parent->get(), name, replaceable, bytes));
        return replaced || current;
    }
    if (status) return entry.kind == EntryKind::Directory && S_ISDIR(status->st_mode);  // else the user's
    if (entry.kind == EntryKind::Directory) {
        QL_CHECK(make_directory_at(parent->get(), name));
        return true;
    }
    if (entry.kind == EntryKind::Symlink) {
        QL_CHECK(create_symlink_at(parent->get(), name, entry.symlink.value_or("")));
        return true;
    }
    QL_TRY(const std::string bytes, content(entry));
    return create_file_at(parent->get(), name, bytes, entry.mode);
}

Result<bool> Refresh::drop(const Entry& entry) {
    QL_TRY(auto parent, directory_.parent_of(entry.path, false));
    if (!parent) return true;
    const std::string_view name = leaf_name(entry.path);
    QL_TRY(const auto status, status_at(parent->get(), name));
    if (!status) return true;
    switch (entry.kind) {
        case EntryKind::File:
            if (!S_ISREG(status->st_mode)) return false;
            return remove_file_at(parent->get(), name, holds(workspace_, entry));
        case EntryKind::Directory:
            if (!S_ISDIR(status->st_mode)) return false;
            QL_CHECK(remove_empty_directory_at(parent->get(), name));
            return true;
        case EntryKind::Symlink:
            if (!S_ISLNK(status->st_mode)) return false;
            QL_CHECK(remove_symlink_at(parent->get(), name, entry.symlink.value_or("")));
            return true;
    }
    return false;
}

}  // namespace

void ScannedChanges::add(std::span<const quenlatch_protocol::Operation> operations) {
    for (const auto& operation : operations) {
        if (const auto* made = std::get_if<quenlatch_protocol::op::CreateDir>(&operation)) {
            made_.emplace(made->path);
            continue;
        }
        for (const std::string_view path : operation.paths()) paths_.emplace(path);
    }
}

bool ScannedChanges::covers(std::string_view path) const {
    if (made_.contains(path)) return true;
    for (std::string_view at = path; !at.empty(); at = quenlatch_core::path::parent(at))
        if (paths_.contains(at)) return true;
    return false;
}

sqlite::CopyChanges changes_at(const std::vector<std::string>& kept) {
    auto changes = sqlite::CopyChanges::none();
    for (const auto& path : kept)
        for (std::string_view at = path; !at.empty(); at = quenlatch_core::path::parent(at))
            changes.add(std::string(at), false);
    return changes;
}

Result<std::vector<std::string>> refresh_trees(sqlite::Workspace& workspace, const fs::path& directory,
                                               const Tree& old_tree, const Tree& new_tree,
                                               const ScannedChanges& scanned) {
    QL_TRY(const auto root, PlaintextDirectory::open(directory));
    Refresh refresh(workspace, root);
    std::vector<std::string> kept;
    for (const auto& [path, entry] : new_tree) {
        if (path.empty() || scanned.covers(path)) continue;
        const Entry* old = find(old_tree, path);
        if (old && same_content(*old, entry)) continue;
        QL_TRY(const bool brought, refresh.bring(entry, old));
        if (!brought) kept.push_back(path);
    }
    for (auto it = old_tree.rbegin(); it != old_tree.rend(); ++it) {
        if (it->first.empty() || new_tree.contains(it->first) || scanned.covers(it->first)) continue;
        QL_TRY(const bool dropped, refresh.drop(it->second));
        if (!dropped) kept.push_back(it->first);
    }
    return kept;
}

Result<std::vector<std::string>> refresh_unchanged(sqlite::Workspace& workspace, const fs::path& directory,
                                                   std::uint64_t old_revision, std::uint64_t new_revision,
                                                   const ScannedChanges& scanned) {
    // What both trees hold alike is left alone anyway: only the paths that
    // differ are read, so the refresh after a small commit stays small.
    QL_TRY(const auto paths, sqlite::paths_changed_between(workspace.connection(), old_revision, new_revision));
    QL_TRY(const Tree old_tree, sqlite::entries_at_paths(workspace.connection(), old_revision, paths));
    QL_TRY(const Tree new_tree, sqlite::entries_at_paths(workspace.connection(), new_revision, paths));
    return refresh_trees(workspace, directory, old_tree, new_tree, scanned);
}

}  // namespace quenlatch_store::mount
