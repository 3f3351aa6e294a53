#pragma once

#include <span>
#include <string_view>

#include "core/planner/plan.hpp"
#include "protocol/records/change.hpp"

namespace quenlatch_core::planner {

// Invalid "actor must be a bounded non-empty identifier" for a name no
// commit can carry.
quenlatch_protocol::Result<void> check_actor(std::string_view actor);

// The request's bounds (operation id, actor name, operation count, inline
// bytes) and, without the instruct right, the protection of instruction
// paths named by the operations or lying below a directory they name.
quenlatch_protocol::Result<void> validate_request(const PlanInput& input);

// Whether `refusal` is one of the two above for want of the instruct right:
// a change to agent instructions, not to what the entry holds.
bool refuses_instruction_change(const quenlatch_protocol::ProtocolError& refusal);

// Without the instruct right, no applied change may have an instruction
// path at either end: this catches what only the applied operations show,
// such as a moved directory whose children arrive at instruction paths.
quenlatch_protocol::Result<void> check_instruction_changes(std::span<const quenlatch_protocol::Change> changes,
                                                           bool instruct);

}  // namespace quenlatch_core::planner
