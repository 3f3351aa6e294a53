#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "crypto/envelope/parallel.hpp"

namespace {

using quenlatch_crypto::envelope::parallel_for;

// Every task runs once, and no two tasks running at the same time share a
// worker number: callers keep per-worker state (an embedder, a compressor)
// indexed by it.
TEST(ParallelFor, RunsEachTaskOnceWithWorkerNumbersNoTwoRunningShare) {
    struct Case {
        std::size_t count;
        unsigned threads;
    };
    for (const Case& shape : {Case{0, 4}, Case{1, 8}, Case{3, 8}, Case{64, 8}, Case{500, 3}, Case{50, 1}}) {
        SCOPED_TRACE(::testing::Message() << shape.count << " tasks on " << shape.threads << " threads");
        std::vector<std::atomic<int>> runs(shape.count);
        std::vector<std::atomic<int>> busy(std::max(shape.threads, 1u));
        std::atomic<bool> shared_worker{false}, worker_out_of_range{false};
        parallel_for(shape.count, shape.threads, [&](std::size_t task, unsigned worker) {
            if (worker >= busy.size()) {
                worker_out_of_range = true;
                return;
            }
            if (busy[worker]++ != 0) shared_worker = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[task];
            --busy[worker];
        });
        for (std::size_t task = 0; task < shape.count; ++task) EXPECT_EQ(runs[task], 1) << "task " << task;
        EXPECT_FALSE(shared_worker);
        EXPECT_FALSE(worker_out_of_range);
    }
}

// A call made from inside a task, or from several threads at once, finishes
// even while every helper is taken by other calls: the caller does its own
// tasks rather than wait for a helper.
TEST(ParallelFor, NestedAndConcurrentCallsFinish) {
    std::atomic<std::size_t> inner_runs{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back([&] {
            parallel_for(16, 8, [&](std::size_t, unsigned) {
                parallel_for(16, 8, [&](std::size_t, unsigned) { ++inner_runs; });
            });
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(inner_runs, 4u * 16u * 16u);
}

// Helpers are kept between calls rather than started for each one.
TEST(ParallelFor, KeepsItsHelpersBetweenCalls) {
    std::mutex mutex;
    std::set<pid_t> seen;
    for (int call = 0; call < 200; ++call)
        parallel_for(8, 4, [&](std::size_t, unsigned) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            const std::scoped_lock lock(mutex);
            seen.insert(::gettid());
        });
    // The caller and at most the 7 helpers the widest call so far asked for
    // (a thread started anew each time would be a new kernel thread id).
    EXPECT_LE(seen.size(), 8u);
}

}  // namespace
