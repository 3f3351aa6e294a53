#pragma once

// One push or pull at a time per workspace, across threads and processes
// (the daemon's background push and change feed, a command): an exclusive
// lock on "hosted-sync.lock" in the workspace directory, held while it runs.

#include <filesystem>

#include "platform/file_descriptor.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::sync {

inline constexpr std::string_view kSyncLockFile = "hosted-sync.lock";

class SyncLock {
public:
    // Waits until no other push or pull of the workspace runs.
    static quenlatch_protocol::Result<SyncLock> acquire(const std::filesystem::path& workspace);
    SyncLock(SyncLock&&) noexcept = default;
    SyncLock& operator=(SyncLock&&) = delete;
    SyncLock(const SyncLock&) = delete;

private:
    explicit SyncLock(quenlatch_platform::FileDescriptor held) : held_(std::move(held)) {}
    quenlatch_platform::FileDescriptor held_;
};

}  // namespace quenlatch_daemon::sync
