#pragma once

// The pull: every remote revision after the saved cursor, page by page, each
// applied as one local commit under its own actor's narrowed grant, its files
// adopted by reference once their blobs are fetched and checked. Progress is
// saved after every applied revision. A revision the workspace holds otherwise
// under the same operation id is not applied but reported as diverged.

#include <filesystem>
#include <memory>
#include <optional>

#include "daemon/shared_workspace.hpp"
#include "hosted/remote/sync_client.hpp"
#include "hosted/sync/reports.hpp"

namespace quenlatch_daemon::sync {

Result<HostedPullReport> pull_remote_changes(const remote::HostedSyncClient& client,
                                             const std::shared_ptr<SharedWorkspace>& workspace,
                                             const std::optional<std::filesystem::path>& directory);

}  // namespace quenlatch_daemon::sync
