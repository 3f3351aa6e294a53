/*
 * Lets an ordinary test thread drive an asynchronous feed. Starting and stopping hand work to the
 * context's single thread and block on a promise until it has run. A work guard keeps that thread
 * running while no feed exists.
 */
#pragma once

// A change feed run as the daemon runs it: its task on one runtime thread,
// pushes and pulls on a small pool; stopped with the value.

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "hosted/feed/change_feed.hpp"

namespace hosted_test {

namespace feed = quenlatch_daemon::feed;

class FeedRuntime {
public:
    FeedRuntime() : guard_(context_.get_executor()), thread_([this] { context_.run(); }) {}
    // The order matters: the feed ends first, then the guard lets run() return, and the joins wait
    // for what remains.
    ~FeedRuntime() {
        stop();
        guard_.reset();
        thread_.join();
        pool_.join();
    }
    void start(std::shared_ptr<quenlatch_daemon::SharedWorkspace> workspace,
               quenlatch_daemon::remote::HostedSyncClient client, feed::PullMarks marks,
               feed::ChangeFeedTiming timing = {}) {
        std::promise<void> started;
        // Capturing by reference works because start() waits until this has run.
        boost::asio::post(context_, [&] {
            feed_.emplace(feed::ChangeFeed::spawn(context_.get_executor(), pool_, std::move(workspace),
                                                  std::move(client), std::nullopt, std::move(marks), timing));
            started.set_value();
        });
        started.get_future().wait();
    }
    void stop() {
        // Makes a second stop do nothing, so the destructor may follow a test's own stop().
        if (!feed_) return;
        std::promise<void> stopped;
        boost::asio::co_spawn(context_, feed_->stop(), [&](std::exception_ptr) { stopped.set_value(); });
        stopped.get_future().wait();
        feed_.reset();
    }

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::thread_pool pool_{2};
    std::optional<feed::ChangeFeed> feed_;
    // Declared last because the thread uses context_ as soon as it starts.
    std::thread thread_;
};

}  // namespace hosted_test
