#include <cstdio>
#include <string>
#include <vector>

#include "cli/grammar/command_line.hpp"
#include "cli/grammar/convert.hpp"
#include "protocol/protocol_error.hpp"

namespace {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

// Commands are carried out by the dispatcher, which comes with its own
// change; until then every parsed command reports that it is not available.
Result<void> run(const olto_drive::cli::Cli& cli) {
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
