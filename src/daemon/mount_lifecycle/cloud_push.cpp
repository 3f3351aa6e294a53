/*
 * Builds the task that publishes a workspace's snapshot, running the checks and the publish as one
 * pool job under the workspace mutex.
 */
#include "daemon/mount_lifecycle/cloud_push.hpp"

#include "daemon/auth/auth_store.hpp"
#include "daemon/mount_lifecycle/blocking_job.hpp"
#include "store/cloud/publish.hpp"
#include "store/cloud/r2_settings.hpp"

namespace quenlatch_daemon::mount_lifecycle {

namespace cloud = quenlatch_store::cloud;
using quenlatch_protocol::Result;
using quenlatch_store::sqlite::Workspace;

namespace {

// Whether a publish was attempted.
Result<bool> publish_when_connected(Workspace& workspace) {
    if (!cloud::configured(workspace.root())) return false;
    const auto location = auth::CredentialLocation::in_use();
    auto stored = cloud::R2CredentialStore(workspace, location.chosen_keyring()).stored();
    // Both a failed read and a successful one that found nothing end the job here.
    if (!stored || !*stored) return false;
    auto credential = auth::AuthStore(std::nullopt, location).authorize();
    if (!credential) return false;
    // The result is discarded, so true is returned even when publishing fails.
    [[maybe_unused]] auto dropped = cloud::publish(workspace, location.chosen_keyring(), credential->view());
    return true;
}

}  // namespace

BackgroundPush cloud_snapshot_push(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool) {
    // The pool is held by reference and must outlive this function object, which in turn must
    // outlive its running task, since the coroutine reads the captures through it.
    return [workspace = std::move(workspace), &pool]() -> Task<void> {
        auto publishing = with_workspace<bool>(workspace, pool, publish_when_connected);
        co_await std::move(publishing);
    };
}

}  // namespace quenlatch_daemon::mount_lifecycle
