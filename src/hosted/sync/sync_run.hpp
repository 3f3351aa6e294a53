#pragma once

// One full exchange with the hosted drive: the push, then the pull, never at
// the same time (each holds the workspace's sync lock while it runs).

#include "hosted/sync/pull.hpp"
#include "hosted/sync/push.hpp"

namespace quenlatch_daemon::sync {

Result<HostedSyncReport> sync_hosted(const remote::HostedSyncClient& client,
                                     const std::shared_ptr<SharedWorkspace>& workspace,
                                     const std::optional<std::filesystem::path>& directory);

}  // namespace quenlatch_daemon::sync
