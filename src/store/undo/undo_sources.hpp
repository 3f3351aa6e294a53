#pragma once

// What undoing one revision reads from the past. The paths and their
// earlier entries come from the revision's own stored changes, which garbage
// collection never removes, not from the trees at r − 1 and r: a pruned entry
// row must never make a path look added and get deleted. What gc can remove
// is the content of those earlier entries; `undo_sources` is the one rule
// that refuses an undo then.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records/change.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::undo {

using quenlatch_protocol::Entry;
using quenlatch_protocol::Result;

// One path's state before and after a revision.
struct PathChange {
    std::optional<Entry> before;
    std::optional<Entry> after;

    bool operator==(const PathChange&) const = default;
};

// The paths whose entry the revision changed, in ascending byte order.
using RevisionEffect = std::map<std::string, PathChange, std::less<>>;

// The net effect of changes applied in order: a path's state before is what
// the first change that names it found there, its state after what the last
// one left; paths that end as they began are left out.
RevisionEffect net_effect(const std::vector<quenlatch_protocol::Change>& changes);

// The effect of revision `revision` with everything undo needs present:
// every earlier file version it would restore must still be stored.
// Invalid "cannot undo revision {}: the content it would restore was removed
// by garbage collection" otherwise; "revision {} has no changes to undo" when
// the effect is empty. The revision must exist.
Result<RevisionEffect> undo_sources(sqlite::Connection& connection, std::uint64_t revision);

}  // namespace quenlatch_store::undo
