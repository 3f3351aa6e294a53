#include "parallel.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace quenlatch_crypto::envelope {

void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t, unsigned)>& job) {
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count));
    if (workers <= 1) {
        for (std::size_t task = 0; task < count; ++task) job(task, 0);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto run = [&](unsigned worker) {
        for (std::size_t task = next++; task < count; task = next++) job(task, worker);
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (unsigned worker = 1; worker < workers; ++worker) {
        try {
            helpers.emplace_back(run, worker);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the rest
        }
    }
    run(0);
}

}  // namespace quenlatch_crypto::envelope
