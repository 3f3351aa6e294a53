#pragma once

// The daemon's one open workspace behind its mutex. Store work locks the
// mutex on a blocking-pool thread for a whole command, so the commands of all
// connections run one at a time.

#include <mutex>
#include <string>

#include "store/sqlite/workspace.hpp"

namespace quenlatch_daemon {

struct SharedWorkspace {
    explicit SharedWorkspace(quenlatch_store::sqlite::Workspace opened)
        : workspace(std::move(opened)), id(workspace.id()) {}

    std::mutex mutex;
    quenlatch_store::sqlite::Workspace workspace;
    // The identity never changes while the daemon runs, so reading it needs no lock.
    const std::string id;
};

}  // namespace quenlatch_daemon
