#pragma once

// What the accept loop shares with every connection task: the open
// workspace, the blocking pool for store work, the open-connection count,
// the shutdown flag and the last-activity instant.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "daemon/mount_lifecycle/mount_lifecycle.hpp"
#include "daemon/runtime.hpp"
#include "daemon/shared_workspace.hpp"

namespace quenlatch_daemon::server {

using Clock = std::chrono::steady_clock;

struct ServerState {
    ServerState(std::shared_ptr<SharedWorkspace> opened, asio::thread_pool& pool)
        : workspace(std::move(opened)), blocking(pool), last_activity(Clock::now().time_since_epoch().count()) {}

    std::shared_ptr<SharedWorkspace> workspace;
    // The synchronized directories; made once the runtime exists.
    std::shared_ptr<mount_lifecycle::MountLifecycle> mounts;
    asio::thread_pool& blocking;
    std::atomic<std::uint64_t> open_connections{0};
    std::atomic<bool> shutdown_requested{false};
    // A reading of the monotonic clock, in its own ticks.
    std::atomic<Clock::rep> last_activity;
    // Ends the accept loop's current wait so that it looks at the flags now.
    std::function<void()> wake;
    // Set by the accept loop when it stops, on the runtime's one thread; the
    // timer never expires, and cancelling it ends the connections' waits for
    // their next command.
    bool stopping = false;
    std::optional<asio::steady_timer> stop_signal;

    void stamp_activity() { last_activity.store(Clock::now().time_since_epoch().count()); }
    Clock::duration idle_for() const {
        const Clock::duration elapsed = Clock::now().time_since_epoch() - Clock::duration(last_activity.load());
        return elapsed < Clock::duration::zero() ? Clock::duration::zero() : elapsed;
    }
};

}  // namespace quenlatch_daemon::server
