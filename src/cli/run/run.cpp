/*
 * Turns a parsed command line into one call of the matching arm. The workspace is resolved first,
 * then the passphrase is read if asked for, and both go into the daemon client and the context
 * that the arm receives. The type held in the command variant picks the `arm` overload, some of
 * which are defined here as plain forwards.
 */
#include "cli/run/run.hpp"

#include <unistd.h>

#include <utility>
#include <variant>

#include "cli/arms/account_arms.hpp"
#include "cli/arms/agent_arms.hpp"
#include "cli/arms/boxes_arms.hpp"
#include "cli/arms/daemon_backed.hpp"
#include "cli/arms/hosted_arms.hpp"
#include "cli/arms/disk_arms.hpp"
#include "cli/arms/review_arms.hpp"
#include "cli/arms/tree_edits.hpp"
#include "cli/entry/process_entry.hpp"
#include "cli/grammar/convert.hpp"
#include "cli/run/helpers.hpp"

namespace olto_drive {

// The arms that open what they need in the command's own process.
ArmResult arm(RunContext& context, cli::Commands::Init command) { return run_init(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Auth command) { return run_auth(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Grants command) { return run_grants(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Recovery command) { return run_recovery(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Restore command) { return run_restore(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Account command) { return run_account(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Hosted command) { return run_hosted(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Release command) { return run_release(context, std::move(command)); }
ArmResult arm(RunContext& context, cli::Commands::Cloud command) { return run_cloud(context, std::move(command)); }

ArmResult run(cli::Cli cli) {
    // Comes before the passphrase, so a workspace that cannot be resolved ends the run with
    // standard input unread.
    QL_TRY(std::filesystem::path workspace, resolve_workspace(cli.workspace));
    std::optional<quenlatch_daemon::SecretText> passphrase;
    if (cli.passphrase_stdin) {
        QL_TRY(passphrase, cli::read_passphrase_line(STDIN_FILENO));
    }
    // The client holds copies of both; each copy of the passphrase is wiped where it is dropped.
    std::optional<quenlatch_daemon::SecretText> client_copy;
    // Without a passphrase the copy stays empty too, so client and context agree on whether there
    // is one.
    if (passphrase) client_copy = passphrase->copy();
    // Must be built before the context, whose initialiser moves `workspace` and `passphrase` away.
    quenlatch_daemon::Client client(workspace, std::move(client_copy));
    // Lives until the visit below returns; the arm borrows it by reference.
    RunContext context{std::move(workspace), std::move(passphrase), std::move(client)};
    // Every command has its own arm: one without is a compile error.
    return std::visit([&](auto&& command) { return arm(context, std::move(command)); },
                      std::move(cli.command.command));
}

}  // namespace olto_drive
