// `mount`, `sync` and `unmount`: a folder presented as a synchronized
// plaintext copy of the workspace, kept by the daemon. The hosted and cloud
// steps of `sync` join when those services exist.

#include <utility>

#include "cli/arms/daemon_backed.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive {

namespace cmd = quenlatch_protocol::cmd;

namespace {

// "~" is the home directory; any other relative path is taken against the current one.
Result<std::string> folder_text(const std::filesystem::path& destination) {
    QL_TRY(const std::filesystem::path expanded, expand_home(destination));
    return quenlatch_protocol::utf8::lossy(expanded.native());
}

}  // namespace

ArmResult arm(RunContext& context, cli::Commands::Mount command) {
    QL_TRY(std::string destination, folder_text(command.destination));
    std::optional<std::uint16_t> port;
    if (command.native) {
        QL_TRY(port, context.client.reserve_nfs_client_port());
    }
    auto response = request(context, cmd::Mount{std::move(destination), std::move(command.actor), command.native, port});
    // The reserved port is held only until the reply has arrived.
    context.client.release_nfs_client_port();
    if (!response) return quenlatch_protocol::fail(std::move(response).error());
    return print_response(*response);
}

ArmResult arm(RunContext& context, cli::Commands::Sync command) {
    QL_TRY(std::string destination, folder_text(command.destination));
    QL_TRY(const auto response,
           request(context, cmd::Sync{std::move(destination), quenlatch_protocol::Grant::owner("local-owner")}));
    return print_response(response);
}

ArmResult arm(RunContext& context, cli::Commands::Unmount command) {
    QL_TRY(std::string destination, folder_text(command.destination));
    QL_TRY(const auto response, request(context, cmd::Unmount{std::move(destination)}));
    return print_response(response);
}

}  // namespace olto_drive
