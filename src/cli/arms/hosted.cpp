/*
 * Saves, reports and removes a workspace's hosted drive settings, and hands sync, push and pull on
 * to the functions of hosted_sync.hpp. run_hosted checks that the workspace exists and then picks
 * the branch from the action's type. The saved settings are what the actions share: connect stores
 * them through save_hosted_connection, and status and queue read them back with detect. The checks
 * on those settings sit in save_hosted_connection, so its callers outside this namespace get them
 * too.
 */
#include <cstdlib>
#include <variant>

#include "cli/arms/hosted_arms.hpp"
#include "cli/arms/hosted_sync.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "hosted/account/device_registration.hpp"
#include "hosted/remote/hosted_config.hpp"
#include "hosted/remote/offline_queue.hpp"
#include "hosted/remote/sync_client.hpp"
#include "hosted/remote/sync_state.hpp"
#include "http/http_client.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive {

namespace remote = quenlatch_daemon::remote;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// The device name a registration uses when none is given.
std::string default_device_name() {
    // HOSTNAME is tried before USER, and a value that is unset or not valid UTF-8 passes the turn
    // on. With HOSTNAME unset and USER set to ana, the name is ana.
    for (const char* name : {"HOSTNAME", "USER"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && quenlatch_protocol::utf8::is_valid(value)) return value;
    }
    return "olto-drive-host";
}

ArmResult connect(const RunContext& context, const cli::HostedAction::Connect& options) {
    std::string device_id = options.device_id.value_or("");
    // An id given explicitly skips registration even when register_device is set. Otherwise
    // registration has to come before the settings are filled in, because its reply supplies the
    // id they store.
    if (!options.device_id && options.register_device) {
        // Linux hosts register as what they are.
        auto reply = quenlatch_daemon::account::register_drive_device(
            account_store(), options.drive_id, "linux", options.device_name.value_or(default_device_name()),
            options.grant);
        if (!reply) return fail(shown(reply.error()));
        device_id = quenlatch_daemon::account::registered_device_id(*reply);
    }
    remote::HostedDriveConfig config;
    config.drive_id = options.drive_id;
    config.device_id = device_id;
    config.edge_url = options.edge_url;
    config.control_plane_url = options.control_plane_url;
    config.grant = options.grant;
    config.region = options.region;
    config.jurisdiction = options.jurisdiction;
    QL_TRY(const auto connection, save_hosted_connection(context.workspace, config));
    return print_object(connection);
}

ArmResult status(const RunContext& context) {
    // The result has two layers: a failed detect ends the command with its error, while a
    // successful one holding no settings is an ordinary answer, configured false.
    auto detected = remote::HostedDriveConfig::detect(context.workspace);
    if (!detected) return fail(shown(detected.error()));
    if (!*detected) return print_object({{"configured", false}});
    const remote::HostedDriveConfig& config = **detected;
    auto state = remote::HostedSyncState::load(context.workspace, config.drive_id);
    if (!state) return fail(shown(state.error()));
    auto queue = remote::OfflineCommitQueue::open(context.workspace, config.drive_id);
    if (!queue) return fail(shown(queue.error()));
    nlohmann::json reachability;
    // The lambda gives QL_TRY a function of its own to return from. A client that cannot be built
    // and a status call that fails both end up in remote_status, so an unreachable service still
    // leaves the local state and queue length to print.
    auto remote_status = [&]() -> Result<quenlatch_protocol::WorkspaceStatus> {
        QL_TRY(const remote::HostedSyncClient client, remote::HostedSyncClient::from_config(config, account_store()));
        return client.status();
    }();
    if (remote_status) {
        reachability = {{"reachable", true}, {"status", quenlatch_protocol::json::to_value(*remote_status)}};
    } else {
        reachability = {{"error", remote_status.error().to_string()}, {"reachable", false}};
    }
    return print_object({{"configured", true},
                         {"device_id", config.device_id},
                         {"drive_id", config.drive_id},
                         {"edge_url", config.edge_url},
                         {"offline_queue_len", queue->len()},
                         {"remote", reachability},
                         {"state", quenlatch_protocol::json::to_value(*state)},
                         {"ws_url", config.websocket_url()}});
}

ArmResult queue(const RunContext& context) {
    // Bound to the configured drive when there is one.
    std::optional<std::string> drive_id;
    // A detect that fails is treated like absent settings: drive_id stays empty and the queue is
    // opened without one, so unreadable settings do not stop the listing.
    if (auto detected = remote::HostedDriveConfig::detect(context.workspace); detected && *detected)
        drive_id = (*detected)->drive_id;
    auto opened = remote::OfflineCommitQueue::open(context.workspace, drive_id);
    if (!opened) return fail(shown(opened.error()));
    return print_object({{"operation_ids", opened->operation_ids()}, {"pending", opened->len()}});
}

}  // namespace

Result<nlohmann::json> save_hosted_connection(const std::filesystem::path& workspace,
                                              const remote::HostedDriveConfig& config) {
    // Refused here rather than by every push that would queue for ever behind it.
    if (config.drive_id.empty()) return fail(ProtocolError::invalid("a hosted drive id must not be empty"));
    // The edge URL is checked first, so when both are refused its error is the one shown.
    for (const std::string& url : {config.edge_url, config.control_plane_url})
        if (auto secure = quenlatch_http::require_secure_url(url); !secure) return fail(shown(secure.error()));
    // Saving comes after the checks, so a refused drive id or URL never reaches save and leaves
    // earlier settings as they were.
    if (auto saved = config.save(workspace); !saved) return fail(shown(saved.error()));
    return nlohmann::json{{"connected", true},
                          {"device_id", config.device_id},
                          {"drive_id", config.drive_id},
                          {"edge_url", config.edge_url},
                          {"ws_url", config.websocket_url()}};
}

ArmResult run_hosted(RunContext& context, cli::Commands::Hosted command) {
    QL_CHECK(require_workspace(context.workspace));
    return std::visit(
        [&](const auto& action) -> ArmResult {
            using Action = std::decay_t<decltype(action)>;
            // The visitor receives a const reference, so the comparison needs the decayed type;
            // without that no branch would match and each action would fall through to the last
            // one.
            if constexpr (std::is_same_v<Action, cli::HostedAction::Connect>) {
                return connect(context, action);
            } else if constexpr (std::is_same_v<Action, cli::HostedAction::Status>) {
                return status(context);
            } else if constexpr (std::is_same_v<Action, cli::HostedAction::Queue>) {
                return queue(context);
            } else if constexpr (std::is_same_v<Action, cli::HostedAction::Disconnect>) {
                if (auto removed = remote::HostedDriveConfig::remove(context.workspace); !removed)
                    return fail(shown(removed.error()));
                return print_object({{"connected", false}});
            } else if constexpr (std::is_same_v<Action, cli::HostedAction::Sync>) {
                return run_hosted_sync(context, action);
            } else if constexpr (std::is_same_v<Action, cli::HostedAction::Push>) {
                return run_hosted_push(context, action);
            } else {
                // Pull is what remains. An alternative added without its own branch also lands
                // here and fails to compile unless it converts to HostedAction::Pull.
                return run_hosted_pull(context, action);
            }
        },
        command.action.action);
}

}  // namespace olto_drive
