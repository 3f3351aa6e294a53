#pragma once

// The base and head trees handed to the planner for one request.

#include <cstdint>

#include "protocol/records/commit_request.hpp"
#include "protocol/records/entry.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

struct PlanTrees {
    quenlatch_protocol::Tree base;
    quenlatch_protocol::Tree head;
};

// A request that writes, makes directories and deletes is planned from the
// paths it names, their ancestors and what lies below them, so only that
// part of each tree is read. Moves and symbolic links make the planner
// follow links anywhere in the tree, so those requests get whole trees.
// Either way the plan is the one whole trees give, except for its tree hash,
// which the commit takes from its head tree cache.
Result<PlanTrees> plan_trees(Connection& connection, const quenlatch_protocol::CommitRequest& request,
                             std::uint64_t head_revision);

}  // namespace quenlatch_store::sqlite
