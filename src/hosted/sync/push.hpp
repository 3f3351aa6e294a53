#pragma once

// The push: the envelopes an earlier push had to queue, then one envelope per
// local revision the hosted drive lacks. Progress is saved after every
// delivered envelope; a refused envelope is reported and passed over; a
// transport failure queues the rest offline and still succeeds.

#include <memory>

#include "daemon/shared_workspace.hpp"
#include "hosted/remote/sync_client.hpp"
#include "hosted/sync/reports.hpp"

namespace quenlatch_daemon::sync {

Result<HostedPushReport> push_workspace(const remote::HostedSyncClient& client,
                                        const std::shared_ptr<SharedWorkspace>& workspace);

}  // namespace quenlatch_daemon::sync
