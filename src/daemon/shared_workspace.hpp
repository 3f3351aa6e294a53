#pragma once

// The daemon's one open workspace behind its mutex. Store work locks the
// mutex on a blocking-pool thread for a whole command, so the commands of all
// connections run one at a time. What holds it is noted, so that a command
// that should be quick can say what it waits for instead of waiting on.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "store/sqlite/workspace.hpp"

namespace quenlatch_daemon {

struct SharedWorkspace {
    explicit SharedWorkspace(quenlatch_store::sqlite::Workspace opened)
        : workspace(std::move(opened)), id(workspace.id()) {}

    std::timed_mutex mutex;
    quenlatch_store::sqlite::Workspace workspace;
    // The identity never changes while the daemon runs, so reading it needs no lock.
    const std::string id;

    // Noted by the holder of the mutex while it works ("committing and
    // refreshing the folder ..."), read by anyone.
    class Occupation {
    public:
        void begin(std::string what) {
            const std::lock_guard lock(mutex_);
            what_ = std::move(what);
            since_ = std::chrono::steady_clock::now();
        }
        void end() {
            const std::lock_guard lock(mutex_);
            what_.reset();
        }
        // "committing ... (for 42 s)"; none while nothing noted holds the workspace.
        std::optional<std::string> told() const {
            const std::lock_guard lock(mutex_);
            if (!what_) return std::nullopt;
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since_).count();
            return *what_ + " (for " + std::to_string(seconds) + " s)";
        }

    private:
        mutable std::mutex mutex_;
        std::optional<std::string> what_;
        std::chrono::steady_clock::time_point since_;
    };
    Occupation occupation;
};

// What the holder of the workspace does, noted for as long as it lives.
class Occupied {
public:
    Occupied(SharedWorkspace& shared, std::string what) : shared_(shared) { shared_.occupation.begin(std::move(what)); }
    ~Occupied() { shared_.occupation.end(); }
    Occupied(const Occupied&) = delete;
    Occupied& operator=(const Occupied&) = delete;

private:
    SharedWorkspace& shared_;
};

}  // namespace quenlatch_daemon
