#pragma once

// Jobs 0..count-1 run on at most `limit` threads, started in order; after the
// first failure no further job starts, and that failure is the answer. Jobs
// already running finish, and their outcome is ignored.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::remote {

template <class Job>
quenlatch_protocol::Result<void> run_bounded(std::size_t count, std::size_t limit, Job job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<quenlatch_protocol::ProtocolError> first_error;
    const auto worker = [&] {
        for (;;) {
            if (failed.load()) return;
            const std::size_t index = next.fetch_add(1);
            if (index >= count) return;
            auto outcome = job(index);
            if (!outcome) {
                std::lock_guard lock(mutex);
                if (!first_error) first_error = std::move(outcome).error();
                failed.store(true);
                return;
            }
        }
    };
    std::vector<std::jthread> threads;
    const std::size_t width = std::min(count, limit);
    threads.reserve(width);
    for (std::size_t i = 0; i < width; ++i) threads.emplace_back(worker);
    threads.clear();  // joins
    if (first_error) return quenlatch_protocol::fail(std::move(*first_error));
    return {};
}

}  // namespace quenlatch_daemon::remote
