#pragma once

// The `hosted sync`, `push` and `pull` arms (called by `run_hosted`): the hosted sync engine run once
// in the command's own process, its report printed.

#include <memory>

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"
#include "daemon/mount_lifecycle/directory_watcher.hpp"
#include "daemon/shared_workspace.hpp"
#include "hosted/sync/reports.hpp"

namespace olto_drive {

ArmResult run_hosted_sync(RunContext& context, cli::HostedAction::Sync command);
ArmResult run_hosted_push(RunContext& context, cli::HostedAction::Push command);
ArmResult run_hosted_pull(RunContext& context, cli::HostedAction::Pull command);

// `sync`'s hosted step: push and pull, refreshing `folder`; nothing when the
// workspace has no usable hosted settings.
quenlatch_protocol::Result<std::optional<quenlatch_daemon::sync::HostedSyncReport>> sync_folder_with_hosted_drive(
    RunContext& context, const std::filesystem::path& folder);

// The display text of what kept a push, pull or sync from its goal (refused or
// diverged revisions), if anything did.
template <class Report>
std::optional<quenlatch_protocol::ProtocolError> hosted_shortfall(const Report& report);

// The daemon's push after a watched folder's new revision, when the workspace
// has a hosted drive; a failure, or a revision left unsettled when it first
// appears, is written to the daemon's log (the next new revision tries again).
void push_in_background(const std::shared_ptr<quenlatch_daemon::SharedWorkspace>& workspace);

// The daemon's change feed of a watched folder, when the workspace has a
// hosted drive and its client can be built (nothing is reported when not); a
// pull of its that fails, or a revision it leaves unsettled when it first
// appears, is written to the daemon's log.
quenlatch_daemon::mount_lifecycle::StopFeed start_change_feed(
    const boost::asio::any_io_executor& executor, boost::asio::thread_pool& pool,
    const std::shared_ptr<quenlatch_daemon::SharedWorkspace>& workspace, const std::filesystem::path& directory,
    const std::shared_ptr<quenlatch_daemon::mount_lifecycle::WatchSignals>& signals);

}  // namespace olto_drive
