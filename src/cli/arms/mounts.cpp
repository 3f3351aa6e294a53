// `mount`, `sync`, `unmount` and `setup`: a folder presented as the
// workspace by the daemon, either a synchronized plaintext copy or a native
// loopback NFS mount. After the daemon's commit, `sync` brings the hosted
// drive and the cloud snapshot up to date in this process when the workspace
// has them.

#include <utility>

#include <sys/stat.h>

#include "cli/arms/account_arms.hpp"
#include "cli/arms/daemon_backed.hpp"
#include "cli/arms/hosted_sync.hpp"
#include "daemon/auth/auth_store.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "store/mount/marker.hpp"
#include "store/sqlite/workspace.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive {

namespace cmd = quenlatch_protocol::cmd;

namespace {

// "~" is the home directory; any other relative path is taken against the current one.
Result<std::string> folder_text(const std::filesystem::path& destination) {
    QL_TRY(const std::filesystem::path expanded, expand_home(destination));
    return quenlatch_protocol::utf8::lossy(expanded.native());
}

ArmResult send_mount(RunContext& context, std::string destination, std::string actor, bool native) {
    std::optional<std::uint16_t> port;
    if (native) {
        QL_TRY(port, context.client.reserve_nfs_client_port());
    }
    auto response = request(context, cmd::Mount{std::move(destination), std::move(actor), native, port});
    // The reserved port is held only until the reply has arrived.
    context.client.release_nfs_client_port();
    if (!response) return quenlatch_protocol::fail(std::move(response).error());
    return print_response(*response);
}

// A workspace under its own passphrase is unlocked, never set up. Any other
// gets the local owner's credential when none is stored yet: a first setup
// whose keyring refused it (a dismissed prompt) is finished by the next.
Result<void> prepare_owner(const std::filesystem::path& workspace) {
    using quenlatch_store::sqlite::Workspace;
    struct stat database {};
    if (::stat((workspace / "workspace.sqlite").c_str(), &database) == 0) {
        auto separate = Workspace::requires_passphrase(workspace);
        if (!separate) return quenlatch_protocol::fail(shown(separate.error()));
        if (*separate)
            return quenlatch_protocol::fail(quenlatch_protocol::ProtocolError::invalid(
                "this workspace uses a separate passphrase; unlock it with olto-drive auth login --passphrase-stdin"));
    } else if (auto created = Workspace::create(workspace, "file", std::nullopt); !created) {
        return quenlatch_protocol::fail(shown(created.error()));
    }
    if (auto authorized = quenlatch_daemon::auth::AuthStore().authorize_local_app(); !authorized)
        return quenlatch_protocol::fail(shown(authorized.error()));
    return {};
}

// A new workspace is never made for a folder that another workspace's
// mount still serves (its workspace directory moved away while mounted):
// it could not mount there, and nothing saved there would be its own.
Result<void> check_not_mounted_by_another(const std::filesystem::path& workspace, const std::string& destination) {
    struct stat database {};
    if (::stat((workspace / "workspace.sqlite").c_str(), &database) == 0) return {};
    const auto stack = quenlatch_daemon::nfs::own_mount_stack(
        destination, quenlatch_store::mount::native_backing(workspace, destination));
    if (auto refused = quenlatch_daemon::nfs::refusal(stack, destination)) return quenlatch_protocol::fail(*refused);
    return {};
}

}  // namespace

ArmResult arm(RunContext& context, cli::Commands::Mount command) {
    QL_TRY(std::string destination, folder_text(command.destination));
    return send_mount(context, std::move(destination), std::move(command.actor), command.native);
}

ArmResult arm(RunContext& context, cli::Commands::Setup command) {
    QL_TRY(std::string destination, folder_text(command.destination));
    QL_CHECK(check_not_mounted_by_another(context.workspace, destination));
    QL_CHECK(prepare_owner(context.workspace));
    return send_mount(context, std::move(destination), std::string(quenlatch_protocol::kLocalOwner), true);
}

ArmResult arm(RunContext& context, cli::Commands::Sync command) {
    QL_TRY(const std::filesystem::path folder, expand_home(command.destination));
    QL_TRY(const auto response,
           request(context, cmd::Sync{quenlatch_protocol::utf8::lossy(folder.native()),
                                      quenlatch_protocol::Grant::local_owner()}));
    // A folder held back as a conflict goes no further than this workspace.
    const auto* local = std::get_if<quenlatch_protocol::reply::Mount>(&response);
    if (local == nullptr || local->value.mode == "conflict") return print_response(response);
    QL_TRY(const auto hosted, sync_folder_with_hosted_drive(context, folder));
    QL_TRY(const auto published, publish_when_configured(context));
    if (!hosted && !published) return print_response(response);
    nlohmann::json printed = {{"local", quenlatch_protocol::response_value(response)}};
    if (hosted) printed["hosted"] = quenlatch_protocol::json::to_value(*hosted);
    if (published) printed["r2"] = quenlatch_protocol::json::to_value(*published);
    // Revisions refused by either side or diverged are printed with the rest and fail the command.
    std::optional<quenlatch_protocol::ProtocolError> missed;
    if (hosted) missed = hosted_shortfall(*hosted);
    return printed_unless(print_object(printed), missed);
}

ArmResult arm(RunContext& context, cli::Commands::Unmount command) {
    QL_TRY(std::string destination, folder_text(command.destination));
    QL_TRY(const auto response, request(context, cmd::Unmount{std::move(destination)}));
    return print_response(response);
}

}  // namespace olto_drive
