// `disk`: the file system holding the workspace directory, what the directory
// takes and the workspace's status; `speed`: a measurement of a folder,
// printed and kept as the last one.

#include <utility>
#include <variant>

#include "cli/arms/disk_arms.hpp"
#include "cli/disk/disk_information.hpp"
#include "cli/disk/speed_test.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "daemon/auth/auth_store.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "protocol/json/value_bridge.hpp"
#include "store/mount/marker.hpp"

namespace olto_drive {

using quenlatch_protocol::fail;

ArmResult arm(RunContext& context, cli::Commands::Disk) {
    if (!context.passphrase) {
        // Only proves that the local owner's credential is stored; it is wiped at once.
        auto credential = quenlatch_daemon::auth::AuthStore().authorize();
        if (!credential) return fail(shown(credential.error()));
    }
    nlohmann::json printed;
    printed["workspace"] = nullptr;
    if (require_workspace(context.workspace)) {
        QL_TRY(const auto response, request(context, quenlatch_protocol::cmd::Status{}));
        if (const auto* status = std::get_if<quenlatch_protocol::reply::Status>(&response))
            printed["workspace"] = quenlatch_protocol::json::to_value(status->value);
    }
    QL_TRY(printed["disk"], disk_information(context.workspace));
    return print_object(printed);
}

ArmResult arm(RunContext& context, cli::Commands::Speed command) {
    QL_TRY(const std::filesystem::path destination, expand_home(command.destination));
    const bool native = quenlatch_daemon::nfs::folder_mount(destination, quenlatch_store::mount::native_backing(
                                                                             context.workspace, destination)) ==
                        quenlatch_daemon::nfs::FolderMount::served;
    QL_TRY(nlohmann::json record, speed_benchmark(destination));
    record["native"] = native;
    store_last_speed(record);
    return print_object(record);
}

}  // namespace olto_drive
