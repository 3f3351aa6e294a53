/*
 * Locks the workspace's sync file and hands the descriptor to the returned SyncLock, which must be
 * kept while the run lasts.
 */
#include "hosted/sync/sync_lock.hpp"

#include "platform/file_lock.hpp"

namespace quenlatch_daemon::sync {

quenlatch_protocol::Result<SyncLock> SyncLock::acquire(const std::filesystem::path& workspace) {
    QL_TRY(auto held, quenlatch_platform::lock_file(workspace / kSyncLockFile));
    return SyncLock(std::move(held));
}

}  // namespace quenlatch_daemon::sync
