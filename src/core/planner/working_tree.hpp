#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/protocol_error.hpp"
#include "protocol/records/entry.hpp"

namespace quenlatch_core::planner {

// The tree the operations change: the head tree itself, taken over rather
// than copied, plus the head's entry of every path changed so far, which
// gives the net difference and the paths worth validating.
class WorkingTree {
public:
    explicit WorkingTree(quenlatch_protocol::Tree head) : tree_(std::move(head)) {}

    const quenlatch_protocol::Tree& tree() const { return tree_; }
    const quenlatch_protocol::Entry* find(std::string_view path) const;

    // Puts the entry at its own path, replacing what was there.
    void put(quenlatch_protocol::Entry entry);
    // Removes the entry at `path`, which must be present, and returns it.
    quenlatch_protocol::Entry take(std::string_view path);

    // Paths that ended with no entry or with another node than at head.
    std::vector<std::string> removals() const;
    // Paths whose entry differs from head's, with that entry; empties the tree.
    std::vector<std::pair<std::string, quenlatch_protocol::Entry>> take_upserts();

    // The result `validate_tree` gives for the whole tree, found by checking
    // only what the changes can have broken: the changed entries, and the
    // first entry below each changed path that is no longer a directory.
    // Holds when the head tree itself was valid.
    quenlatch_protocol::Result<void> validate_changes() const;

private:
    bool first_change(std::string_view path) const;

    quenlatch_protocol::Tree tree_;
    std::map<std::string, std::optional<quenlatch_protocol::Entry>, std::less<>> head_entries_;
};

}  // namespace quenlatch_core::planner
