#pragma once

// Counts this program's heap through a replaced global operator new and
// delete (defined in heap_counter.cpp, away from inlining callers).
#include <cstdint>

namespace heap_counter {

// Bytes held now (usable sizes), and allocations made so far.
std::int64_t current_bytes();
std::int64_t allocations();

// The most bytes held since the last reset.
void reset_peak();
std::int64_t peak_bytes();

}  // namespace heap_counter
