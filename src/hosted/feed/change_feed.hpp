#pragma once

// The change feed of one watched directory: a WebSocket kept open to the
// hosted drive, a push after every connection, a ping every 30 s, and a pull
// whenever the service announces a remote head above the one last synced.
// It reconnects after every failure, 1 s after the first and doubling up to
// 30 s (each delay stretched by up to a fifth at random, so that devices cut
// off together do not all come back in the same instant), back to 1 s once
// connected. It ends only when stopped; each pull's outcome goes to its marks.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include "daemon/runtime.hpp"
#include "daemon/shared_workspace.hpp"
#include "hosted/remote/sync_client.hpp"
#include "hosted/sync/reports.hpp"

namespace quenlatch_daemon::feed {

struct ChangeFeedTiming {
    std::chrono::milliseconds first_backoff{1000};
    std::chrono::milliseconds max_backoff{30000};
    std::chrono::milliseconds ping_interval{30000};
};

// What the directory's watcher is told around each pull, so that the pull's
// own writes into the directory are not taken for the user's edits, and
// where each pull's outcome (its report or its failure) is told.
struct PullMarks {
    std::function<void()> begin = [] {};
    std::function<void()> end = [] {};
    using PullOutcome = quenlatch_protocol::Result<sync::HostedPullReport>;
    std::function<void(const PullOutcome&)> outcome = [](const PullOutcome&) {};
};

class ChangeFeed {
public:
    // Starts the task on `executor` (the daemon's runtime thread); pushes and
    // pulls run on `pool`. The pull brings `directory` (the watched one) to
    // each new head.
    static ChangeFeed spawn(const boost::asio::any_io_executor& executor, boost::asio::thread_pool& pool,
                            std::shared_ptr<SharedWorkspace> workspace, remote::HostedSyncClient client,
                            std::optional<std::filesystem::path> directory, PullMarks marks,
                            ChangeFeedTiming timing = {});

    ChangeFeed(ChangeFeed&&) = default;
    ChangeFeed& operator=(ChangeFeed&&) = default;

    // Stops the task and waits for it to end: a wait or a read in progress
    // ends at once (a Close frame is sent when connected); a push or pull
    // under way runs to its end first.
    Task<void> stop();

    // The task's state, shared by the task and this handle.
    struct Shared;

private:
    explicit ChangeFeed(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace quenlatch_daemon::feed
