#pragma once

// The cloud half of the work a watcher's new revision starts: publishing the
// encrypted snapshot when the workspace is connected to a bucket.

#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "daemon/mount_lifecycle/directory_watcher.hpp"
#include "daemon/shared_workspace.hpp"

namespace quenlatch_daemon::mount_lifecycle {

// Publishes on the blocking pool while holding the workspace mutex, with the
// stored owner credential, only when "r2.json" and stored bucket credentials
// exist; every outcome is dropped (the next new revision tries again).
BackgroundPush cloud_snapshot_push(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool);

}  // namespace quenlatch_daemon::mount_lifecycle
