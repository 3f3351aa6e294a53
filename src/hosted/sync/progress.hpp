#pragma once

// How often a push or a pull saves its progress in the sync state. Each save
// is a synchronised rewrite, so it is made after every kProgressBatch
// revisions, at the end of every page and on every way out, failures
// included. A run cut short between two saves repeats at most this many
// revisions, and both sides answer a repeated revision (same actor, operation
// id and patch) with its first receipt, so nothing is applied twice.

#include <cstddef>

namespace quenlatch_daemon::sync {

inline constexpr std::size_t kProgressBatch = 100;

}  // namespace quenlatch_daemon::sync
