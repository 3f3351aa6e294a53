/*
 * Compares what a revision changed with the head tree and lists the steps that lead back. Each
 * touched path falls into one of two groups: those with an earlier entry are restored, along with
 * directories missing above them, and those without one are deleted if head still has them. The
 * groups are collected separately and joined at the end, because the order of steps matters: a
 * place is cleared before it is filled, and a parent exists before its children.
 */
#include "store/undo/undo_plan.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/path.hpp"

namespace quenlatch_store::undo {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Tree;

namespace {

constexpr std::uint32_t kDefaultDirectoryMode = 0755;

// Counts slashes, so "a" has depth 0 and "a/b/c" has depth 2.
std::size_t depth(std::string_view path) { return static_cast<std::size_t>(std::ranges::count(path, '/')); }

bool directory_at(const Tree& tree, std::string_view path) {
    const auto found = tree.find(path);
    return found != tree.end() && found->second.kind == EntryKind::Directory;
}

// Parents first: by depth, then by path.
bool shallower(const std::string& a, const std::string& b) {
    const auto da = depth(a), db = depth(b);
    return da != db ? da < db : a < b;
}

}  // namespace

// The set drops repeats: "a/b/x" and "a/b/y" together give just "a" and "a/b".
std::vector<std::string> restored_ancestors(const RevisionEffect& effect) {
    std::set<std::string> ancestors;
    for (const auto& [path, change] : effect) {
        if (!change.before) continue;
        for (auto d = quenlatch_core::path::parent(path); !d.empty(); d = quenlatch_core::path::parent(d))
            ancestors.emplace(d);
    }
    return {ancestors.begin(), ancestors.end()};
}

std::vector<UndoStep> plan_undo(const RevisionEffect& effect, const Tree& head, const Tree& before_ancestors) {
    std::vector<UndoStep> kind_deletions, writes;
    std::map<std::string, std::uint32_t> directories;
    std::vector<std::string> added;

    for (const auto& [path, change] : effect) {
        const auto at_head = head.find(path);
        const bool in_head = at_head != head.end();
        // The revision added this path; if head no longer has it, nothing is left to undo.
        if (!change.before) {
            if (in_head) added.push_back(path);
            continue;
        }
        const auto& b = *change.before;
        for (auto d = quenlatch_core::path::parent(path); !d.empty(); d = quenlatch_core::path::parent(d)) {
            // Skipped when head has the directory or an earlier path already asked for it.
            if (directory_at(head, d) || directories.contains(std::string(d))) continue;
            const auto earlier = before_ancestors.find(d);
            directories.emplace(d, earlier == before_ancestors.end() ? kDefaultDirectoryMode : earlier->second.mode);
        }
        // A file cannot be written where head has a directory, or the reverse, so the present
        // entry goes first.
        if (in_head && at_head->second.kind != b.kind)
            kind_deletions.emplace_back(
                op::Delete{path, at_head->second.kind == EntryKind::Directory});
        switch (b.kind) {
            case EntryKind::Directory:
                if (!directory_at(head, path)) directories.insert_or_assign(path, b.mode);
                break;
            case EntryKind::Symlink:
                writes.emplace_back(op::Symlink{path, b.symlink.value_or("")});
                break;
            case EntryKind::File:
                writes.emplace_back(FileRestore{path, b.file_version.value_or(""), b.mode});
                break;
        }
    }

    std::vector<std::string> directory_paths;
    for (const auto& item : directories) directory_paths.push_back(item.first);
    std::ranges::sort(directory_paths, shallower);
    // The arguments are swapped to sort deepest first: "x/y" is deleted before "x".
    std::ranges::sort(added, [](const std::string& a, const std::string& b) { return shallower(b, a); });

    std::vector<UndoStep> steps = std::move(kind_deletions);
    for (const auto& path : directory_paths) steps.emplace_back(op::CreateDir{path, directories.at(path)});
    std::ranges::move(writes, std::back_inserter(steps));
    // The lookup cannot fail, as a path enters this list only when head has it.
    for (const auto& path : added)
        steps.emplace_back(op::Delete{path, head.at(path).kind == EntryKind::Directory});
    return steps;
}

}  // namespace quenlatch_store::undo
