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

// Without the instruct right: Permission "protected instruction paths
// require the instruct grant" for an operation that names an instruction
// path, "replacing an instruction ancestor requires the instruct grant" for
// one that names a directory of `base` or `head` holding one below it. A
// path that is not canonical is refused as canonical_path refuses it.
quenlatch_protocol::Result<void> check_instruction_paths(std::span<const quenlatch_protocol::Operation> operations,
                                                         const quenlatch_protocol::Tree& base,
                                                         const quenlatch_protocol::Tree& head);

// Whether `refusal` is one of those two, for want of the instruct right: a
// change to agent instructions, not to what the entry holds.
bool refuses_instruction_change(const quenlatch_protocol::ProtocolError& refusal);
// Whether it is the second: what lies below the entry is refused, not the entry.
bool refuses_instruction_ancestor(const quenlatch_protocol::ProtocolError& refusal);

// Without the instruct right, no applied change may have an instruction
// path at either end: this catches what only the applied operations show,
// such as a moved directory whose children arrive at instruction paths.
quenlatch_protocol::Result<void> check_instruction_changes(std::span<const quenlatch_protocol::Change> changes,
                                                           bool instruct);

}  // namespace quenlatch_core::planner
