/*
 * Decides whether a request still fits the head tree. It maps each path the request depends on to
 * the binding expected there, with an empty optional meaning that nothing may exist, and compares
 * that map with head. find_conflict does this for a whole request and operation_collides for a
 * single operation, both through add_operation_bindings. The comparison makes sense only while the
 * head tree is untouched by the request's own operations.
 */
#include "core/planner/conflicts.hpp"

#include <algorithm>

#include "core/path.hpp"
#include "core/planner/subtree.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Binding;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Result;
using quenlatch_protocol::Tree;
namespace op = quenlatch_protocol::op;

namespace {

using FoundConflict = std::optional<PlanOutcome::Conflict>;

// The binding of the entry at `path`, or none.
std::optional<Binding> binding_in(const Tree& tree, std::string_view path) {
    const auto it = tree.find(path);
    if (it == tree.end()) return std::nullopt;
    return Binding::from(it->second);
}

// Whether the entry at `path` has the expected binding (none: there is no entry).
bool binding_holds(const Tree& tree, std::string_view path, const std::optional<Binding>& expected) {
    const auto it = tree.find(path);
    // With one side absent, the test holds only if both are: no entry and none expected passes,
    // while an unexpected entry or a vanished one fails.
    if (it == tree.end() || !expected) return (it == tree.end()) == !expected;
    // Both fields matter. Overwriting a file keeps its node_id, so only the version can reveal it,
    // while an entry deleted and created again by another operation gets a new node_id.
    return it->second.node_id == expected->node_id && it->second.version == expected->version;
}

PlanOutcome::Conflict conflict(std::string reason, std::string message) {
    return {std::move(reason), std::move(message)};
}

void record_subtree(TouchedBindings& touched, const std::string& path, const Tree& base) {
    for (const auto& [below_path, entry] : below(base, path)) add_condition(touched, below_path, Binding::from(entry));
}

// A directory created at head since the base revision counts as seen by a
// request that creates it again.
Result<void> adopt_created_directories(PlanInput& input) {
    for (const auto& operation : input.request.operations) {
        const auto* create = std::get_if<op::CreateDir>(&operation);
        if (create == nullptr) continue;
        QL_TRY(std::string canonical, path::canonical_path(create->path));
        // A path the base already holds keeps its base binding, so a directory that was replaced
        // since then still shows up as a conflict.
        if (input.base_tree.contains(canonical)) continue;
        const auto at_head = input.head_tree.find(canonical);
        // Copying the head entry makes the expected binding equal to head's. Say base lacks
        // "docs", head has it as a directory, and the request creates "docs" and writes
        // "docs/a.md": without the copy both operations would expect "docs" to be absent and
        // conflict.
        if (at_head != input.head_tree.end() && at_head->second.kind == EntryKind::Directory)
            input.base_tree.emplace(std::move(canonical), at_head->second);
    }
    return {};
}

Result<void> add_operation_bindings(TouchedBindings& touched, const quenlatch_protocol::Operation& operation,
                                    const Tree& base) {
    if (const auto* move = std::get_if<op::Move>(&operation)) {
        QL_TRY(const std::string from, path::canonical_path(move->from));
        QL_TRY(const std::string to, path::canonical_path(move->to));
        add_condition(touched, from, binding_in(base, from));
        record_subtree(touched, from, base);
        // The destination is recorded with what base holds there. If that is nothing, an entry
        // that has since appeared at head counts as a conflict.
        add_condition(touched, to, binding_in(base, to));
        add_ancestors(touched, from, base);
        add_ancestors(touched, to, base);
    } else if (const auto* remove = std::get_if<op::Delete>(&operation)) {
        QL_TRY(const std::string path, path::canonical_path(remove->path));
        add_condition(touched, path, binding_in(base, path));
        record_subtree(touched, path, base);
        add_ancestors(touched, path, base);
    } else {
        // The remaining kinds are write, upload, create_dir and symlink, which carry one path
        // each, so the first is enough.
        QL_TRY(const std::string path, path::canonical_path(operation.paths().front()));
        add_condition(touched, path, binding_in(base, path));
        add_ancestors(touched, path, base);
    }
    return {};
}

}  // namespace

Result<TouchedBindings> touched_bindings(const PlanInput& input, const Tree& base) {
    TouchedBindings touched;
    for (const auto& dependency : input.request.read_dependencies) {
        QL_TRY(std::string canonical, path::canonical_path(dependency.path));
        // If a path is declared twice, the later declaration wins. Bindings added afterwards go
        // through add_condition, which never overwrites, so a declared expectation takes
        // precedence over what base holds.
        touched.insert_or_assign(std::move(canonical), dependency.expected);
    }
    for (const auto& operation : input.request.operations) QL_CHECK(add_operation_bindings(touched, operation, base));
    return touched;
}

Result<bool> operation_collides(const quenlatch_protocol::Operation& operation, const Tree& base, const Tree& head) {
    TouchedBindings touched;
    QL_CHECK(add_operation_bindings(touched, operation, base));
    // A directory made at head since the base is adopted, as a commit would.
    if (const auto* create = std::get_if<op::CreateDir>(&operation)) {
        QL_TRY(const std::string path, path::canonical_path(create->path));
        const auto at_head = head.find(path);
        // `base` is const here, so instead of adopting the directory as find_conflict does, its
        // own condition is dropped. The conditions on its ancestors stay.
        if (!base.contains(path) && at_head != head.end() && at_head->second.kind == EntryKind::Directory)
            touched.erase(path);
    }
    return std::ranges::any_of(touched, [&](const auto& binding) {
        return !binding_holds(head, binding.first, binding.second);
    });
}

Result<std::optional<PlanOutcome::Conflict>> find_conflict(PlanInput& input) {
    const auto& request = input.request;
    // In this mode any difference is a conflict, whatever paths are involved: base 7 against head
    // 8 stops here without a look at the trees.
    if (request.mode == CommitMode::ExactHead && request.base_revision != input.head_sequence) {
        return FoundConflict(conflict("stale_exact_head", "base " + std::to_string(request.base_revision) +
                                                              " is not exact head " +
                                                              std::to_string(input.head_sequence)));
    }
    // The same dependencies are also part of the touched map below. Testing them first gives a
    // changed dependency its own reason instead of "touched_binding_changed".
    for (const auto& dependency : request.read_dependencies) {
        QL_TRY(const std::string canonical, path::canonical_path(dependency.path));
        if (!binding_holds(input.head_tree, canonical, dependency.expected))
            return FoundConflict(
                conflict("read_dependency_changed", "declared read dependency " + canonical + " changed"));
    }
    // Must come before touched_bindings, which takes its expected bindings from the base tree that
    // this call extends.
    QL_CHECK(adopt_created_directories(input));
    QL_TRY(const TouchedBindings touched, touched_bindings(input, input.base_tree));
    for (const auto& [path, expected] : touched) {
        if (!binding_holds(input.head_tree, path, expected))
            return FoundConflict(
                conflict("touched_binding_changed", "touched binding " + path + " changed since base revision"));
    }
    return FoundConflict();
}

}  // namespace quenlatch_core::planner
