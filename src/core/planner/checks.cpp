/*
 * Screens a request before planning and the resulting changes after it. validate_request applies
 * the size bounds first and then, without the instruct grant, compares the paths that operations
 * name with both the base and the head tree. check_instruction_changes looks instead at the
 * entries the applied operations produced. Both report through the same message constants, and the
 * two refuses_ predicates recognise a refusal by comparing that text.
 */
#include "core/planner/checks.hpp"

#include <algorithm>

#include "core/path.hpp"
#include "core/planner/subtree.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Change;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::Operation;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
using quenlatch_protocol::Tree;

namespace {

constexpr std::size_t kMaxIdentifierBytes = 256;

// These texts double as keys: refuses_instruction_change and refuses_instruction_ancestor compare
// messages with them, so a refusal worded any other way would not be recognised.
constexpr std::string_view kProtectedPath = "protected instruction paths require the instruct grant";
constexpr std::string_view kProtectedAncestor = "replacing an instruction ancestor requires the instruct grant";

bool bounded(std::string_view text) { return !text.empty() && text.size() <= kMaxIdentifierBytes; }

Result<void> check_inline_bytes(std::span<const Operation> operations) {
    std::uint64_t total = 0;
    for (const auto& operation : operations) {
        const auto* write = std::get_if<quenlatch_protocol::op::Write>(&operation);
        if (write == nullptr) continue;
        // The room left is compared before adding; a sum that wrapped round would come out small
        // and pass the limit below.
        if (write->bytes.size() > UINT64_MAX - total) return fail(ProtocolError::invalid("patch size overflow"));
        total += write->bytes.size();
    }
    // Exactly 262144 bytes still pass. Only op::Write counts towards the total, so uploaded
    // content is not limited here.
    if (total > kMaxInlineBytes) return fail(ProtocolError::invalid("inline patch exceeds the 256 KiB limit"));
    return {};
}

bool holds_instruction_below(const Tree& tree, std::string_view path) {
    const auto it = tree.find(path);
    if (it == tree.end() || it->second.kind != EntryKind::Directory) return false;
    // The path itself is not the concern here, since the caller tests it first and reports it with
    // the other message.
    return std::ranges::any_of(below(tree, path), [](const auto& item) { return path::is_instruction_path(item.first); });
}

}  // namespace

Result<void> check_instruction_paths(std::span<const Operation> operations, const Tree& base, const Tree& head) {
    for (const auto& operation : operations) {
        for (const auto named : operation.paths()) {
            QL_TRY(const std::string canonical, path::canonical_path(named));
            if (path::is_instruction_path(canonical)) return fail(ProtocolError::permission(std::string(kProtectedPath)));
            // Both trees are searched because an instruction file may exist in only one of them,
            // having been added or removed since the base revision.
            if (holds_instruction_below(base, canonical) || holds_instruction_below(head, canonical))
                return fail(ProtocolError::permission(std::string(kProtectedAncestor)));
        }
    }
    return {};
}

Result<void> check_actor(std::string_view actor) {
    if (!bounded(actor)) return fail(ProtocolError::invalid("actor must be a bounded non-empty identifier"));
    return {};
}

Result<void> validate_request(const PlanInput& input) {
    const auto& request = input.request;
    if (!bounded(request.operation_id)) return fail(ProtocolError::invalid("operation_id must contain 1..=256 bytes"));
    QL_CHECK(check_actor(request.actor.actor));
    if (request.operations.empty() || request.operations.size() > input.max_operations)
        return fail(ProtocolError::invalid("a patch must contain 1..=" + std::to_string(input.max_operations) +
                                           " operations"));
    QL_CHECK(check_inline_bytes(request.operations));
    // By now the operation count is bounded, which also bounds the path lookups made here.
    if (!input.instruct)
        QL_CHECK(check_instruction_paths(input.request.operations, input.base_tree, input.head_tree));
    return {};
}

bool refuses_instruction_change(const ProtocolError& refusal) {
    return refusal.kind() == quenlatch_protocol::ErrorKind::Permission &&
           (refusal.message() == kProtectedPath || refusal.message() == kProtectedAncestor);
}

bool refuses_instruction_ancestor(const ProtocolError& refusal) {
    return refusal.kind() == quenlatch_protocol::ErrorKind::Permission && refusal.message() == kProtectedAncestor;
}

Result<void> check_instruction_changes(std::span<const Change> changes, bool instruct) {
    if (instruct) return {};
    for (const auto& change : changes) {
        // A creation has no `before` and a deletion no `after`, so each end is tested for presence
        // before its path is read.
        for (const auto* end : {&change.before, &change.after}) {
            if (*end && path::is_instruction_path((*end)->path))
                return fail(ProtocolError::permission(std::string(kProtectedPath)));
        }
    }
    return {};
}

}  // namespace quenlatch_core::planner
