/*
 * Shares one atomic counter between the calling thread and its helpers, so each index is claimed
 * once, and keeps the first recorded error.
 */
#include "store/cloud/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quenlatch_store::cloud {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<void> for_each_parallel(std::size_t count, std::size_t width,
                               const std::function<Result<void>(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex first_mutex;
    std::optional<ProtocolError> first;
    auto worker = [&] {
        for (std::size_t index = next++; index < count && !failed.load(); index = next++) {
            if (auto done = work(index); !done) {
                std::lock_guard lock(first_mutex);
                if (!first) first = std::move(done).error();
                failed = true;
            }
        }
    };
    {
        // The jthreads join when this block closes, which is why `first` can be read below without
        // the mutex.
        std::vector<std::jthread> threads;
        // Starts at 1 because the caller works too: width 12 and count 5 start four threads.
        for (std::size_t i = 1; i < std::min(width, count); ++i) threads.emplace_back(worker);
        worker();
    }
    if (first) return std::unexpected(std::move(*first));
    return {};
}

}  // namespace quenlatch_store::cloud
