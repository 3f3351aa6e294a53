/*
 * Runs the two agent commands: one serves MCP from this process, the other lists, connects or
 * disconnects coding agents, installs skills or produces a snippet. The first hands over a copy of
 * the passphrase and returns when serving ends. The second builds an `AgentEnvironment`, sends the
 * chosen action to it and wraps the JSON it gets back in one common envelope.
 */
#include "cli/arms/agent_arms.hpp"

#include <utility>

#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "mcp/agents/agent_environment.hpp"
#include "mcp/serve.hpp"

namespace olto_drive {

ArmResult arm(RunContext& context, cli::Commands::Mcp command) {
    std::optional<quenlatch_daemon::SecretText> passphrase;
    // The context keeps its own passphrase; the copy is moved into `serve`.
    if (context.passphrase) passphrase = context.passphrase->copy();
    if (auto served = mcp::serve(context.workspace, std::move(passphrase), std::move(command.actor),
                                 std::move(command.grant_profile));
        !served)
        return quenlatch_protocol::fail(shown(served.error()));
    // Standard output carries the MCP traffic, so a successful run adds an empty result.
    return std::string();
}

}  // namespace olto_drive

namespace olto_drive {

namespace {

using Binary = std::optional<std::filesystem::path>;

// Tells three outcomes apart: no binary given is a success holding an empty optional, a given path
// is a success holding its expanded form, and a failed expansion is an error.
quenlatch_protocol::Result<Binary> expanded(const std::optional<cli::Path>& binary) {
    if (!binary) return Binary();
    QL_TRY(std::filesystem::path path, expand_home(*binary));
    return Binary(std::move(path));
}

}  // namespace

ArmResult arm(RunContext& context, cli::Commands::Agents command) {
    QL_TRY(const agents::AgentEnvironment environment, agents::AgentEnvironment::host());
    const std::filesystem::path& workspace = context.workspace;
    // `QL_TRY` inside the lambda returns from the lambda only, so a failed expansion lands in
    // `outcome` and is reported below with the other errors. Disconnecting and installing skills
    // use no binary and skip that step.
    auto outcome = std::visit(
        [&](auto& action) -> quenlatch_protocol::Result<nlohmann::json> {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, cli::AgentsAction::List>) {
                QL_TRY(const Binary binary, expanded(action.binary));
                return environment.list(workspace, binary);
            } else if constexpr (std::is_same_v<Action, cli::AgentsAction::Connect>) {
                QL_TRY(const Binary binary, expanded(action.binary));
                return environment.connect(action.id, workspace, action.profile, binary);
            } else if constexpr (std::is_same_v<Action, cli::AgentsAction::ConnectAll>) {
                QL_TRY(const Binary binary, expanded(action.binary));
                return environment.connect_all(workspace, action.profile, binary);
            } else if constexpr (std::is_same_v<Action, cli::AgentsAction::Disconnect>) {
                return environment.disconnect(action.id, workspace);
            } else if constexpr (std::is_same_v<Action, cli::AgentsAction::SkillsInstall>) {
                return environment.skills_install(action.agent);
            } else {
                // Taken by any action not matched above, so a new one needs its own branch or it
                // will be compiled as a snippet request.
                QL_TRY(const Binary binary, expanded(action.binary));
                return environment.snippet(workspace, action.profile, binary);
            }
        },
        command.action.action);
    if (!outcome) return quenlatch_protocol::fail(std::move(outcome).error());
    return print_object({{"data", std::move(*outcome)}, {"ok", true}});
}

}  // namespace olto_drive
