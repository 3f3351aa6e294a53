/*
 * Takes a request through bounds and grant checks, conflict detection, application and checks on
 * the result, then assembles the plan. An error at any stage ends the call, whereas a conflict is
 * returned as a successful outcome.
 */
#include "core/planner/plan.hpp"

#include "core/planner/assembly.hpp"
#include "core/planner/checks.hpp"
#include "core/planner/conflicts.hpp"
#include "core/planner/link_escape.hpp"
#include "core/planner/operations.hpp"
#include "core/planner/working_tree.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Change;
using quenlatch_protocol::Result;

Result<PlanOutcome> plan(PlanInput input) {
    QL_CHECK(validate_request(input));
    QL_TRY(auto conflict, find_conflict(input));
    if (conflict) return PlanOutcome(std::move(*conflict));

    // Conflicts are decided; from here on the head tree is the working tree.
    WorkingTree tree(std::move(input.head_tree));
    std::vector<Change> changes;
    for (std::size_t index = 0; index < input.request.operations.size(); ++index)
        QL_CHECK(apply_operation(tree, input, index, changes));
    QL_CHECK(check_instruction_changes(changes, input.instruct));
    QL_CHECK(tree.validate_changes());
    // Runs after the last operation because a later one can redirect a link made earlier.
    QL_CHECK(check_link_escapes(tree.tree(), changes));
    return PlanOutcome(PlanOutcome::Apply{assemble(input, std::move(tree), std::move(changes))});
}

}  // namespace quenlatch_core::planner
