#pragma once

// Writes a planned revision into the tree tables, the history and the head,
// each write guarded by the state the plan was computed from. Runs inside
// the caller's transaction and never begins or ends one.

#include "core/planner/plan.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

Result<void> apply_plan(Connection& connection, const quenlatch_core::planner::CommitPlan& plan);

}  // namespace quenlatch_store::sqlite
