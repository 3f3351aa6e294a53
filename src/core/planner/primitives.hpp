#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/planner/plan.hpp"
#include "core/planner/working_tree.hpp"
#include "protocol/records/change.hpp"

namespace quenlatch_core::planner {

// For each path a request depends on or touches, the binding it expects at
// head (none: no entry). The first value recorded for a path stays.
using TouchedBindings = std::map<std::string, std::optional<quenlatch_protocol::Binding>, std::less<>>;

// The entry of a new directory or symlink, named after the actor, the
// operation id and the path alone.
quenlatch_protocol::Entry empty_entry(const PlanInput& input, std::string_view path, quenlatch_protocol::EntryKind kind,
                                      std::uint32_t mode, std::optional<std::string> target);

// Records `binding` for `path` unless the path already has a record.
void add_condition(TouchedBindings& touched, std::string path, std::optional<quenlatch_protocol::Binding> binding);

// Records every proper ancestor of `path`, nearest first, with its binding in `tree`.
void add_ancestors(TouchedBindings& touched, std::string_view path, const quenlatch_protocol::Tree& tree);

// The nearest parent of `path` must be the root or a directory of `tree`.
quenlatch_protocol::Result<void> require_parent(const quenlatch_protocol::Tree& tree, std::string_view path);

// Writes a file entry at `path` from its content identity (null: none) and
// records the "write" change; changes nothing when a check fails.
quenlatch_protocol::Result<void> apply_file_write(WorkingTree& tree, const PlanInput& input,
                                                  const ContentIdentity* identity,
                                                  std::vector<quenlatch_protocol::Change>& changes,
                                                  std::string_view path, std::uint64_t length, std::uint32_t mode);

// Whether a relative target, read as text from the link's directory, climbs
// above the root at some "..". Links along the way are not followed.
bool relative_link_escapes(std::string_view link_path, std::string_view target);

// A symlink operation's own target refused: empty, too long or holding a NUL
// ("symlink target is empty or too long"), absolute or climbing above the
// root ("symlink escapes the workspace root").
quenlatch_protocol::Result<void> check_link_target(std::string_view link_path, std::string_view target);

// The rules of one entry under `key`: canonical key equal to its path, a
// directory as parent, a non-empty name.
quenlatch_protocol::Result<void> validate_entry(const quenlatch_protocol::Tree& tree,
                                                const quenlatch_protocol::Entry& entry, std::string_view key);

// The first entry, in key order, that breaks the rules.
quenlatch_protocol::Result<void> validate_tree(const quenlatch_protocol::Tree& tree);

}  // namespace quenlatch_core::planner
