#pragma once

#include <expected>
#include <span>
#include <string>

#include "cli/grammar/parser.hpp"
#include "cli/grammar/values.hpp"

namespace olto_drive::cli {

// How the process ends when the command line asks for no command: help and
// the version go to standard output with status 0; usage errors go to
// standard error with status 2 (a level without its nested command shows its
// help there).
struct EarlyExit {
    int status = 0;
    bool to_stdout = false;
    std::string text;
};

// Parses the arguments after the program name into the typed command line.
std::expected<Cli, EarlyExit> parse_command_line(std::span<const std::string> arguments,
                                                 const Environment& environment);

}  // namespace olto_drive::cli
