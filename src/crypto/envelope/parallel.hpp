#pragma once

#include <cstddef>
#include <functional>

namespace quenlatch_crypto::envelope {

// Runs job(task, worker) once for every task in [0, count), spread over
// `threads` threads, the caller's among them (worker 0). With one thread it
// is a plain loop on the caller's thread.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t, unsigned)>& job);

}  // namespace quenlatch_crypto::envelope
