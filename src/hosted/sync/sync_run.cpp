/*
 * Runs the push to its end, then the pull. A failed push returns its error before any pull, and a
 * failed pull returns its error without the push's report.
 */
#include "hosted/sync/sync_run.hpp"

namespace quenlatch_daemon::sync {

Result<HostedSyncReport> sync_hosted(const remote::HostedSyncClient& client,
                                     const std::shared_ptr<SharedWorkspace>& workspace,
                                     const std::optional<std::filesystem::path>& directory) {
    HostedSyncReport report;
    QL_TRY(report.push, push_workspace(client, workspace));
    QL_TRY(report.pull, pull_remote_changes(client, workspace, directory));
    return report;
}

}  // namespace quenlatch_daemon::sync
