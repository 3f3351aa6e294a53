#pragma once

#include <cstddef>
#include <vector>

#include "core/planner/plan.hpp"
#include "core/planner/working_tree.hpp"
#include "protocol/records/change.hpp"

namespace quenlatch_core::planner {

// Applies the request's operation at `index` to the working tree and
// appends the changes it makes. On failure the call's result is only the
// error; the tree and the list are then of no further use.
quenlatch_protocol::Result<void> apply_operation(WorkingTree& tree, const PlanInput& input, std::size_t index,
                                                 std::vector<quenlatch_protocol::Change>& changes);

}  // namespace quenlatch_core::planner
