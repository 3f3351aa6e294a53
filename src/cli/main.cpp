#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/grammar/command_line.hpp"
#include "cli/run/output.hpp"
#include "cli/run/run.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto cli = olto_drive::cli::parse_command_line(arguments, olto_drive::cli::process_environment());
    if (!cli) {
        std::fputs(cli.error().text.c_str(), cli.error().to_stdout ? stdout : stderr);
        return cli.error().status;
    }
    const auto document = olto_drive::run(std::move(*cli));
    // A closed output must not kill the process as it reports. Ignored only
    // now, so that the programs a command starts keep the default.
    std::signal(SIGPIPE, SIG_IGN);
    if (!document) {
        std::fputs((document.error().message() + "\n").c_str(), stderr);
        return 1;
    }
    if (!document->empty()) olto_drive::write_document(*document);
    return 0;
}
