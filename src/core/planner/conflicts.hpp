#pragma once

#include <optional>

#include "core/planner/plan.hpp"
#include "core/planner/primitives.hpp"

namespace quenlatch_core::planner {

// Fills the touched-binding map as the request saw the tree: declared read
// dependencies first, then every path the operations name, the entries of
// `base` below deleted and moved paths, and the ancestors. Bindings come
// from `base`.
quenlatch_protocol::Result<TouchedBindings> touched_bindings(const PlanInput& input,
                                                             const quenlatch_protocol::Tree& base);

// Whether one operation, made against `base`, touches what `head` holds
// otherwise: the touched-binding test of a commit, for that operation alone.
quenlatch_protocol::Result<bool> operation_collides(const quenlatch_protocol::Operation& operation,
                                                    const quenlatch_protocol::Tree& base,
                                                    const quenlatch_protocol::Tree& head);

// The exact-head, read-dependency and touched-binding tests, in this order,
// on the trees as they are before any operation: the first conflict found,
// or none. Directories that create_dir operations name and that appeared at
// head since the base revision are adopted into `input.base_tree`.
quenlatch_protocol::Result<std::optional<PlanOutcome::Conflict>> find_conflict(PlanInput& input);

}  // namespace quenlatch_core::planner
