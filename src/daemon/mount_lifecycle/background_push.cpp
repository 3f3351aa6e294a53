#include "daemon/mount_lifecycle/background_push.hpp"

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
    if (!stored || !*stored) return false;
    auto credential = auth::AuthStore(std::nullopt, location).authorize();
    if (!credential) return false;
    [[maybe_unused]] auto dropped = cloud::publish(workspace, location.chosen_keyring(), credential->view());
    return true;
}

// Whether the push ran to its end (a failure inside it is its own to drop).
bool push_quietly(const HostedPush& hosted, const std::shared_ptr<SharedWorkspace>& workspace) {
    try {
        hosted(workspace);
        return true;
    } catch (...) {
        // Background work reports nothing; a pool thread must not end by it.
        return false;
    }
}

}  // namespace

BackgroundPush background_push(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool,
                               HostedPush hosted) {
    return [workspace = std::move(workspace), &pool, hosted = std::move(hosted)]() -> Task<void> {
        if (hosted) {
            auto pushing = on_pool<bool>(pool, [&] { return push_quietly(hosted, workspace); });
            co_await std::move(pushing);
        }
        auto publishing = with_workspace<bool>(workspace, pool, publish_when_connected);
        co_await std::move(publishing);
    };
}

}  // namespace quenlatch_daemon::mount_lifecycle
