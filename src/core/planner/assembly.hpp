#pragma once

#include <vector>

#include "core/planner/plan.hpp"
#include "core/planner/working_tree.hpp"
#include "protocol/records/change.hpp"

namespace quenlatch_core::planner {

// The new revision over the finished working tree, chained to the head,
// and the net lists the store applies. Takes the head hash and timestamp
// out of `input`.
CommitPlan assemble(PlanInput& input, WorkingTree tree, std::vector<quenlatch_protocol::Change> changes);

}  // namespace quenlatch_core::planner
