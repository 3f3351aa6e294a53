#pragma once

#include <cstddef>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>

namespace quenlatch_daemon {

namespace asio = boost::asio;

// The threads that run store work. Making a thread is slow on some hosts, so
// two of them start with the pool (the daemon's two tasks before it serves
// run side by side; one alone would make Asio run the pool without locks) and
// its first task starts the rest, off the thread that made it. Work posted
// meanwhile waits for a free thread as it would with all of them busy.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t threads);
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    asio::thread_pool& pool() { return pool_; }

    // Waits for the posted work and for every thread to end.
    void join();

private:
    asio::thread_pool pool_;
    std::vector<std::thread> added_;  // written only by the pool's first task
};

}  // namespace quenlatch_daemon
