/*
 * Changes the tree in place while keeping, for each changed path, the entry head had there, or
 * nullopt where head had none. The read-out methods walk that record instead of the tree, so their
 * work follows the number of changed paths. Removals and validation have to come before
 * take_upserts, which moves entries out and clears the tree: after it, every recorded head entry
 * would look removed.
 */
#include "core/planner/working_tree.hpp"

#include <algorithm>

#include "core/planner/primitives.hpp"
#include "core/planner/subtree.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Result;

const Entry* WorkingTree::find(std::string_view path) const {
    const auto it = tree_.find(path);
    return it == tree_.end() ? nullptr : &it->second;
}

bool WorkingTree::first_change(std::string_view path) const { return !head_entries_.contains(path); }

void WorkingTree::put(Entry entry) {
    const auto it = tree_.find(entry.path);
    const bool present = it != tree_.end();
    // Only the first change of a path sees the head's entry there.
    if (first_change(entry.path))
        head_entries_.emplace(entry.path, present ? std::optional<Entry>(std::move(it->second)) : std::nullopt);
    if (present) {
        it->second = std::move(entry);
        return;
    }
    std::string key = entry.path;
    tree_.emplace(std::move(key), std::move(entry));
}

Entry WorkingTree::take(std::string_view path) {
    auto node = tree_.extract(tree_.find(path));
    // Copied while the node still holds the entry, before the return moves it out.
    if (first_change(path)) head_entries_.emplace(path, node.mapped());
    return std::move(node.mapped());
}

std::vector<std::string> WorkingTree::removals() const {
    std::vector<std::string> out;
    for (const auto& [path, head_entry] : head_entries_) {
        if (!head_entry) continue;
        const Entry* now = find(path);
        // Replacing node 1 with node 2 at one path lists the path here and among the upserts; an
        // edit that keeps node 1 is an upsert only.
        if (now == nullptr || now->node_id != head_entry->node_id) out.push_back(path);
    }
    return out;
}

std::vector<std::pair<std::string, Entry>> WorkingTree::take_upserts() {
    std::vector<std::pair<std::string, Entry>> out;
    out.reserve(head_entries_.size());
    for (const auto& [path, head_entry] : head_entries_) {
        const auto it = tree_.find(path);
        if (it == tree_.end() || (head_entry && it->second == *head_entry)) continue;
        out.emplace_back(path, std::move(it->second));
    }
    tree_.clear();
    return out;
}

Result<void> WorkingTree::validate_changes() const {
    std::vector<std::string_view> candidates;
    for (const auto& [path, head_entry] : head_entries_) {
        const Entry* now = find(path);
        if (now != nullptr) candidates.push_back(path);
        if (now == nullptr || now->kind != EntryKind::Directory) {
            // The first entry below fails if any does: its parent is either
            // this path or an entry that is missing.
            const auto orphans = below(tree_, path);
            if (!orphans.empty()) candidates.push_back(orphans.begin()->first);
        }
    }
    // Candidates can arrive out of order: a changed "a" adds "a/x" before the changed "a-b" is
    // reached, though "a-b" sorts first. Sorting makes the error reported the first in key order.
    std::ranges::sort(candidates);
    for (const auto key : candidates) QL_CHECK(validate_entry(tree_, *find(key), key));
    return {};
}

}  // namespace quenlatch_core::planner
