#include "cli/arms/agent_arms.hpp"

#include <utility>

#include "mcp/serve.hpp"

namespace olto_drive {

ArmResult arm(RunContext& context, cli::Commands::Mcp command) {
    std::optional<quenlatch_daemon::SecretText> passphrase;
    if (context.passphrase) passphrase = context.passphrase->copy();
    if (auto served = mcp::serve(context.workspace, std::move(passphrase), std::move(command.actor),
                                 std::move(command.grant_profile));
        !served)
        return quenlatch_protocol::fail(shown(served.error()));
    return std::string();
}

}  // namespace olto_drive
