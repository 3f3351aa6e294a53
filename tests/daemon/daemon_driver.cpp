// Runs the daemon as `olto-drive daemon` would, without the command-line
// dispatcher: "--workspace DIR daemon [--passphrase-stdin]". Tests shorten
// the daemon's waits through the environment:
//   QL_TEST_IDLE_SECONDS, QL_TEST_TICK_MS, QL_TEST_ADMISSION_MS.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "daemon/run.hpp"

namespace {

std::optional<long> number_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::strtol(text, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    quenlatch_daemon::DaemonOptions options;
    bool daemon_command = false, passphrase_stdin = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--workspace" && i + 1 < argc)
            options.workspace = argv[++i];
        else if (argument == "daemon")
            daemon_command = true;
        else if (argument == "--passphrase-stdin")
            passphrase_stdin = true;
        else {
            std::fprintf(stderr, "unexpected argument: %s\n", argument.c_str());
            return 2;
        }
    }
    if (!daemon_command || options.workspace.empty()) {
        std::fputs("usage: daemon_driver --workspace DIR daemon [--passphrase-stdin]\n", stderr);
        return 2;
    }
    if (passphrase_stdin) {
        // Byte by byte, as the program reads it: the starter's word follows the line.
        std::string line;
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') line.push_back(byte);
        options.passphrase.emplace(std::move(line));
    }
    if (auto idle = number_from_environment("QL_TEST_IDLE_SECONDS"))
        options.idle_seconds = static_cast<std::uint64_t>(*idle);
    if (auto tick = number_from_environment("QL_TEST_TICK_MS")) options.tick = std::chrono::milliseconds(*tick);
    if (auto limit = number_from_environment("QL_TEST_ADMISSION_MS"))
        options.admission_limit = std::chrono::milliseconds(*limit);

    if (auto outcome = quenlatch_daemon::run_daemon(std::move(options)); !outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().message().c_str());
        return 1;
    }
    return 0;
}
