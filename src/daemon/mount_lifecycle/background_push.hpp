#pragma once

// The work a watched folder's new revision starts, carrying it off the
// machine: the push to the hosted drive, then the encrypted cloud snapshot.

#include <functional>
#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "daemon/mount_lifecycle/directory_watcher.hpp"
#include "daemon/shared_workspace.hpp"

namespace quenlatch_daemon::mount_lifecycle {

// Pushes the workspace's new revisions to its hosted drive when it has one,
// dropping the outcome. Blocking; it takes the workspace mutex only as it
// needs it. The command line provides it: the hosted library sits beside
// this one.
using HostedPush = std::function<void(const std::shared_ptr<SharedWorkspace>&)>;

// The hosted push (when given) on the blocking pool, then, whatever it did,
// the cloud snapshot: published on the blocking pool while holding the
// workspace mutex, with the stored owner credential, only when "r2.json" and
// stored bucket credentials exist. Every outcome is dropped (the next new
// revision tries again).
BackgroundPush background_push(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool,
                               HostedPush hosted);

}  // namespace quenlatch_daemon::mount_lifecycle
