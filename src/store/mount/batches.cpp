/*
 * Splits a list of operations into batches meant to be committed one after another, keeping their
 * order. Each batch repeats the listed directory creations its entries lie below, so it does not
 * lean on an earlier batch for them. Deletions already covered by an earlier recursive one are
 * dropped.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/planner/checks.hpp"
#include "store/mount/synchronized_directory.hpp"

namespace quenlatch_store::mount {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Operation;

namespace {

// The slash test keeps whole names apart: a/b is an ancestor of a/b/c, but not of a/bc or of
// itself.
bool is_proper_ancestor(std::string_view ancestor, std::string_view path) {
    return path.size() > ancestor.size() && path.starts_with(ancestor) && path[ancestor.size()] == '/';
}

}  // namespace

std::vector<std::vector<Operation>> commit_batches(std::vector<Operation> operations) {
    // Gathered before the loop, since operations are moved out as it runs and a creation may be
    // listed after an entry that needs it.
    std::vector<op::CreateDir> directories;
    for (const auto& operation : operations)
        if (const auto* create = std::get_if<op::CreateDir>(&operation)) directories.push_back(*create);

    std::vector<std::vector<Operation>> batches;
    std::vector<Operation> current;
    std::unordered_set<std::string> created;
    std::vector<std::string> deleted_trees;
    for (auto& operation : operations) {
        // The directory was already added to this batch, ahead of an entry below it.
        if (const auto* create = std::get_if<op::CreateDir>(&operation); create && created.contains(create->path))
            continue;
        if (const auto* erase = std::get_if<op::Delete>(&operation)) {
            const bool below_deleted = std::ranges::any_of(
                deleted_trees, [&](const std::string& tree) { return is_proper_ancestor(tree, erase->path); });
            if (below_deleted) continue;
            if (erase->recursive) deleted_trees.push_back(erase->path);
        }
        // A move gets an empty key, which lies below no directory, so no creations are added for
        // it.
        const std::string key = std::holds_alternative<op::Move>(operation)
                                    ? std::string()
                                    : std::string(operation.paths().front());
        auto needed = [&] {
            std::vector<const op::CreateDir*> list;
            for (const auto& directory : directories)
                if (is_proper_ancestor(directory.path, key) && !created.contains(directory.path))
                    list.push_back(&directory);
            return list;
        };
        auto directories_needed = needed();
        // With a limit of 100, a batch of 98 facing two directories and the operation itself would
        // reach 101, so it is closed first.
        if (!current.empty() && current.size() + directories_needed.size() + 1 > quenlatch_core::planner::kMaxOperations) {
            batches.push_back(std::move(current));
            current.clear();
            created.clear();
            // The new batch has created nothing yet, so directories the closed one carried are
            // needed again.
            directories_needed = needed();
        }
        for (const auto* directory : directories_needed) {
            current.emplace_back(*directory);
            created.insert(directory->path);
        }
        // Recorded before the move below, because create points into the operation.
        if (const auto* create = std::get_if<op::CreateDir>(&operation)) created.insert(create->path);
        current.push_back(std::move(operation));
    }
    if (!current.empty()) batches.push_back(std::move(current));
    return batches;
}

}  // namespace quenlatch_store::mount
