#pragma once

// Many independent object-store requests with a bounded number in flight.

#include <cstddef>
#include <functional>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::cloud {

// At most this many blob transfers or deletions run at once.
inline constexpr std::size_t kRequestsInFlight = 12;

// Runs `work` for every index below `count` on up to `width` threads, each
// taking the next index as it finishes one. After the first failure no
// further index is started; that failure is returned once all threads end.
quenlatch_protocol::Result<void> for_each_parallel(std::size_t count, std::size_t width,
                                                   const std::function<quenlatch_protocol::Result<void>(std::size_t)>& work);

}  // namespace quenlatch_store::cloud
