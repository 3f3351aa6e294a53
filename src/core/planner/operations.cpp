/*
 * Carries out a request's operations one at a time on the working tree, recording each edit as a
 * Change with the entry before and after. apply_operation looks up the content identity for the
 * operation's position and dispatches on its kind to an overload of Step. Each overload finishes
 * its checks before its first edit. Operations see the results of earlier ones, so a create_dir
 * can provide the parent that a later write needs.
 */
#include "core/planner/operations.hpp"

#include "core/hash.hpp"
#include "core/path.hpp"
#include "core/planner/primitives.hpp"
#include "core/planner/subtree.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Change;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
namespace op = quenlatch_protocol::op;

namespace {

constexpr std::uint32_t kLinkMode = 0777;

// One operation with what it works on.
struct Step {
    WorkingTree& tree;
    const PlanInput& input;
    // Null when the input has no identity for this position. Writes, uploads and symlinks refuse
    // that; create_dir, delete and move do not use it.
    const ContentIdentity* identity;
    std::vector<Change>& changes;

    Result<void> operator()(const op::Write& write) const {
        return apply_file_write(tree, input, identity, changes, write.path, write.bytes.size(), write.mode);
    }

    Result<void> operator()(const op::WriteUpload& upload) const {
        // Tested here because identity->length is read in the next statement, before
        // apply_file_write gets to its own null test.
        if (identity == nullptr) return fail(ProtocolError::integrity("missing sealed upload identity"));
        return apply_file_write(tree, input, identity, changes, upload.path, identity->length, upload.mode);
    }

    Result<void> operator()(const op::CreateDir& create) const {
        QL_TRY(std::string path, path::canonical_path(create.path));
        // The empty path is the workspace root, which needs neither an entry nor a change.
        if (path.empty()) return {};
        QL_CHECK(require_parent(tree.tree(), path));
        if (const Entry* existing = tree.find(path)) {
            // Creating an existing directory succeeds without recording a change, and the
            // directory keeps its mode even if the request gives another.
            if (existing->kind == EntryKind::Directory) return {};
            return fail(ProtocolError::invalid("mkdir target is not a directory"));
        }
        Entry entry = empty_entry(input, path, EntryKind::Directory, create.mode, std::nullopt);
        changes.push_back(Change{"create_dir", std::nullopt, entry});
        tree.put(std::move(entry));
        return {};
    }

    Result<void> operator()(const op::Symlink& link) const {
        QL_TRY(std::string path, path::canonical_path(link.path));
        const auto& target = link.target;
        QL_CHECK(check_link_target(path, target));
        QL_CHECK(require_parent(tree.tree(), path));
        std::optional<Entry> previous;
        // Copied rather than kept as a pointer, because the put below replaces the entry at this
        // path.
        if (const Entry* existing = tree.find(path)) previous = *existing;
        if (identity == nullptr) return fail(ProtocolError::integrity("missing workspace-keyed symlink identity"));

        Entry entry = empty_entry(input, path, EntryKind::Symlink, kLinkMode, target);
        entry.content_id = identity->content_id;
        // A replaced entry keeps its node_id and counts on: node_version 3 becomes 4. A new link
        // keeps the 1 set by empty_entry.
        if (previous) {
            entry.node_id = previous->node_id;
            entry.node_version = previous->node_version + 1;
        }
        changes.push_back(Change{"symlink", std::move(previous), entry});
        tree.put(std::move(entry));
        return {};
    }

    Result<void> operator()(const op::Delete& remove) const {
        QL_TRY(const std::string path, path::canonical_path(remove.path));
        if (path.empty()) return fail(ProtocolError::invalid("cannot delete workspace root"));
        if (tree.find(path) == nullptr) return fail(ProtocolError::not_found(path));
        const auto children = below(tree.tree(), path);
        if (!remove.recursive && !children.empty())
            return fail(ProtocolError::invalid("directory is not empty; use recursive delete"));
        // The list of paths is completed before the first take, so removing entries cannot disturb
        // the walk over the children.
        std::vector<std::string> removed{path};
        for (const auto& item : children) removed.push_back(item.first);
        changes.reserve(changes.size() + removed.size());
        for (const auto& each : removed) changes.push_back(Change{"delete", tree.take(each), std::nullopt});
        return {};
    }

    Result<void> operator()(const op::Move& move) const {
        QL_TRY(const std::string from, path::canonical_path(move.from));
        QL_TRY(const std::string to, path::canonical_path(move.to));
        // The last condition refuses a move into the source's own subtree. From "a/b", the
        // destination "a/b/c" has '/' at index 3 and is refused, while "a/bc" has 'c' there and
        // passes. Equal paths fall through to the "already exists" refusal.
        if (from.empty() || to.empty() || (to.size() > from.size() && to.starts_with(from) && to[from.size()] == '/'))
            return fail(ProtocolError::invalid("invalid move source or destination"));
        if (tree.find(from) == nullptr) return fail(ProtocolError::not_found(from));
        if (tree.find(to) != nullptr) return fail(ProtocolError::invalid("move destination already exists"));
        QL_CHECK(require_parent(tree.tree(), to));

        std::vector<std::string> moved{from};
        for (const auto& item : below(tree.tree(), from)) moved.push_back(item.first);
        // Every old path is vacated before any new one is filled.
        std::vector<std::pair<Entry, Entry>> pairs;
        pairs.reserve(moved.size());
        for (const auto& old_path : moved) {
            Entry before = tree.take(old_path);
            // The copy carries the node_id along, so a moved entry remains the same node. Its
            // version is derived anew because it depends on the path.
            Entry after = before;
            // Moving "a/b" to "x" turns "a/b/c.txt" into "x" + "/c.txt". For the source itself the
            // remainder is empty, which leaves just "x".
            after.path = to + old_path.substr(from.size());
            after.version = hash::deterministic_id("entry-version", {before.version, after.path});
            after.node_version = before.node_version + 1;
            pairs.emplace_back(std::move(before), std::move(after));
        }
        changes.reserve(changes.size() + pairs.size());
        bool first = true;
        for (auto& [before, after] : pairs) {
            // The source was put first in `moved`, so it alone is labelled "move". `after` is
            // copied into the change before the next line moves it into the tree.
            changes.push_back(Change{first ? "move" : "move_child", std::move(before), after});
            tree.put(std::move(after));
            first = false;
        }
        return {};
    }
};

}  // namespace

// `index` must be below the number of operations, since the element access is unchecked.
Result<void> apply_operation(WorkingTree& tree, const PlanInput& input, std::size_t index, std::vector<Change>& changes) {
    const auto found = input.identities.find(index);
    const ContentIdentity* identity = found == input.identities.end() ? nullptr : &found->second;
    return std::visit(Step{tree, input, identity, changes}, input.request.operations[index]);
}

}  // namespace quenlatch_core::planner
