#include <cstdio>
#include <string>
#include <vector>

#include "cli/entry/process_entry.hpp"
#include "cli/grammar/command_line.hpp"
#include "cli/grammar/convert.hpp"
#include "daemon/run.hpp"
#include "protocol/protocol_error.hpp"

namespace {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

// The workspace's daemon, as its client starts it.
Result<void> run_daemon(const olto_drive::cli::Cli& cli, const olto_drive::cli::Commands::Daemon& daemon) {
    quenlatch_daemon::DaemonOptions options;
    QL_TRY(options.workspace, olto_drive::cli::resolve_workspace(cli.workspace));
    if (cli.passphrase_stdin) {
        QL_TRY(auto passphrase, olto_drive::cli::read_passphrase_line(0));
        options.passphrase = std::move(passphrase);
    }
    options.idle_seconds = daemon.idle_seconds;
    return quenlatch_daemon::run_daemon(std::move(options));
}

// The other commands are carried out by the dispatcher, which comes with its
// own change; until then they report that they are not available.
Result<void> run(const olto_drive::cli::Cli& cli) {
    if (const auto* daemon = std::get_if<olto_drive::cli::Commands::Daemon>(&cli.command.command)) {
        return run_daemon(cli, *daemon);
    }
    return quenlatch_protocol::fail(
        ProtocolError::unavailable("`" + olto_drive::cli::command_name(cli.command) + "` is not available yet"));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto cli = olto_drive::cli::parse_command_line(arguments, olto_drive::cli::process_environment());
    if (!cli) {
        std::fputs(cli.error().text.c_str(), cli.error().to_stdout ? stdout : stderr);
        return cli.error().status;
    }
    if (auto outcome = run(*cli); !outcome) {
        std::fputs((outcome.error().message() + "\n").c_str(), stderr);
        return 1;
    }
    return 0;
}
