#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/post.hpp>

#include "daemon/blocking_pool.hpp"

namespace quenlatch_daemon {
namespace {

// As many tasks as threads, each waiting for all the others: they all finish
// only when every thread runs, those started later included.
TEST(BlockingPool, EveryThreadRunsWorkSideBySide) {
    for (const std::size_t threads : {1u, 2u, 4u, 7u}) {
        BlockingPool pool(threads);
        std::latch all(static_cast<std::ptrdiff_t>(threads));
        std::atomic<std::size_t> met{0};
        std::mutex guard;
        std::set<std::thread::id> seen;
        for (std::size_t each = 0; each < threads; ++each) {
            asio::post(pool.pool(), [&] {
                {
                    std::scoped_lock lock(guard);
                    seen.insert(std::this_thread::get_id());
                }
                all.count_down();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!all.try_wait() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (all.try_wait()) ++met;
            });
        }
        pool.join();
        EXPECT_EQ(met.load(), threads) << threads;
        EXPECT_EQ(seen.size(), threads) << threads;
    }
}

// Dropped at once, while its first task may still be starting threads.
TEST(BlockingPool, DroppedWithoutJoiningEndsEveryThread) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> ran{0};
        {
            BlockingPool pool(4);
            asio::post(pool.pool(), [&] { ++ran; });
            if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_LE(ran.load(), 1);
    }
}

}  // namespace
}  // namespace quenlatch_daemon
