#include "daemon/blocking_pool.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

namespace quenlatch_daemon {

namespace {
constexpr std::size_t kFirstThreads = 2;
}

BlockingPool::BlockingPool(std::size_t threads) : pool_(std::min(kFirstThreads, threads)) {
    if (threads <= kFirstThreads) return;
    asio::post(pool_, [this, more = threads - kFirstThreads] {
        for (std::size_t each = 0; each < more; ++each) added_.emplace_back([this] { pool_.attach(); });
    });
}

// The pool's own threads are joined first: the task that adds threads has
// then either run or never will, and the added ones end with the pool's work.
void BlockingPool::join() {
    pool_.join();
    for (auto& each : added_) each.join();
    added_.clear();
}

BlockingPool::~BlockingPool() {
    pool_.stop();
    join();
}

}  // namespace quenlatch_daemon
