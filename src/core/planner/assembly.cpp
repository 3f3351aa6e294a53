/*
 * Builds the commit plan from a finished working tree and its changes: a revision numbered one
 * past the head and hashed over the head's hash, plus the tree's removals and upserts.
 */
#include "core/planner/assembly.hpp"

#include "core/hash.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Change;
using quenlatch_protocol::Revision;

CommitPlan assemble(PlanInput& input, WorkingTree tree, std::vector<Change> changes) {
    const auto& request = input.request;
    Revision revision;
    revision.sequence = input.head_sequence + 1;
    revision.tree_hash = hash::canonical_tree_hash(tree.tree());
    // Must precede the moves below, which empty the head hash, timestamp and changes it reads.
    revision.hash = hash::revision_hash(input.head_hash, revision.tree_hash, revision.sequence, input.timestamp,
                                        request.operation_id, request.actor, changes);
    revision.parent_hash = std::move(input.head_hash);
    revision.timestamp = std::move(input.timestamp);
    revision.operation_id = request.operation_id;
    revision.actor = request.actor;
    revision.changes = std::move(changes);

    CommitPlan plan;
    plan.removals = tree.removals();
    plan.upserts = tree.take_upserts();
    plan.revision = std::move(revision);
    return plan;
}

}  // namespace quenlatch_core::planner
