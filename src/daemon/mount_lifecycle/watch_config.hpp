#pragma once

// How long a watched directory must stay quiet before its edits are
// committed, and the longest a burst of edits may wait.

#include <chrono>
#include <functional>

namespace quenlatch_daemon::mount_lifecycle {

struct WatchConfig {
    std::chrono::milliseconds debounce{1500};
    std::chrono::milliseconds max_wait{10000};
    // Lets tests hold the first read of events back (see RecursiveWatch).
    std::chrono::milliseconds first_read_delay{0};

    // The defaults, or OLTO_DRIVE_WATCH_DEBOUNCE_MS (20 to 60,000) and
    // OLTO_DRIVE_WATCH_MAX_MS (the debounce to 300,000) when they hold a
    // whole number of milliseconds in range; read at every call.
    static WatchConfig from_environment();

    // Where a new watcher takes its configuration from.
    using Source = std::function<WatchConfig()>;
};

}  // namespace quenlatch_daemon::mount_lifecycle
