#pragma once

// The exclusive advisory lock on "daemon.lock" in a workspace directory. The
// daemon holds it for its whole life; clients take it for an instant as a
// probe of whether a daemon owns the workspace.

#include <filesystem>

#include <sys/types.h>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

inline constexpr const char* kLockFileName = "daemon.lock";
inline constexpr const char* kExclusivelyOwned = "workspace is exclusively owned by the daemon or an embedded client";

class WorkspaceLock {
public:
    // The daemon's lock. Never waits. Once locked, the file holds this
    // process's id and a newline.
    static quenlatch_protocol::Result<WorkspaceLock> acquire(const std::filesystem::path& workspace);
    // `acquire` in two steps, so that the daemon can force the file to stable
    // storage while it starts: the lock with this process's id written, then
    // the sync.
    static quenlatch_protocol::Result<WorkspaceLock> claim(const std::filesystem::path& workspace);
    quenlatch_protocol::Result<void> sync() const;
    // A client's brief hold, to act while no daemon can start; never waits
    // and writes nothing, so the file keeps naming the daemon.
    static quenlatch_protocol::Result<WorkspaceLock> take(const std::filesystem::path& workspace);

    WorkspaceLock(WorkspaceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    WorkspaceLock& operator=(WorkspaceLock&& other) noexcept;
    WorkspaceLock(const WorkspaceLock&) = delete;
    WorkspaceLock& operator=(const WorkspaceLock&) = delete;
    // Unlocks and closes; failures are ignored. The file stays.
    ~WorkspaceLock();

private:
    explicit WorkspaceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// True when some process holds the workspace's lock, or when the lock file is
// there but cannot be opened. A missing lock file means that no daemon ever
// ran there. The probe writes nothing and releases at once what it took.
bool workspace_lock_held(const std::filesystem::path& workspace);

// Whether the daemon `pid` still holds the workspace's lock: held, and the
// file still names it (a daemon started since names itself).
bool workspace_lock_held_by(const std::filesystem::path& workspace, pid_t pid);

}  // namespace quenlatch_daemon
