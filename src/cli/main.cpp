#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/grammar/command_line.hpp"
#include "cli/run/output.hpp"
#include "cli/run/run.hpp"
#include "crypto/openssl_start.hpp"

namespace {

// Nothing the command printed counts until standard output has taken it all.
int finish_output(int status) {
    if (auto closed = olto_drive::close_standard_output(); !closed) {
        std::fputs((closed.error().message() + "\n").c_str(), stderr);
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    quenlatch_crypto::start_openssl_without_configuration();
    olto_drive::hold_standard_streams();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto cli = olto_drive::cli::parse_command_line(arguments, olto_drive::cli::process_environment());
    if (!cli) {
        if (!cli.error().to_stdout) {
            std::fputs(cli.error().text.c_str(), stderr);
            return cli.error().status;
        }
        if (auto written = olto_drive::write_standard_output(cli.error().text); !written) {
            std::fputs((written.error().message() + "\n").c_str(), stderr);
            return 1;
        }
        return finish_output(cli.error().status);
    }
    auto document = olto_drive::run(std::move(*cli));
    // A closed output must not kill the process as it reports. Ignored only
    // now, so that the programs a command starts keep the default.
    std::signal(SIGPIPE, SIG_IGN);
    if (!document) {
        std::fputs((document.error().message() + "\n").c_str(), stderr);
        return 1;
    }
    if (!document->empty()) {
        if (auto written = olto_drive::write_document(std::move(*document)); !written) {
            std::fputs((written.error().message() + "\n").c_str(), stderr);
            return 1;
        }
    }
    return finish_output(0);
}
