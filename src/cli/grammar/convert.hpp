#pragma once

#include <expected>
#include <string>

#include "cli/grammar/matches.hpp"
#include "cli/grammar/usage_error.hpp"
#include "cli/grammar/values.hpp"

namespace olto_drive::cli {

// Builds the typed command from the root's matches (global options already
// taken out): the chosen command by its name, each field by its argument id
// in declaration order, groups one level down. Takes the nested command and
// the values it reads out of `matches`. Fails with "a subcommand is required
// but one was not provided", "the subcommand '<name>' wasn't recognized" or
// "the following required argument was not provided: <id>".
std::expected<Commands, UsageError> commands_from_matches(Matches& matches);

// The root options, then the command.
std::expected<Cli, UsageError> cli_from_matches(Matches& matches);

// "status", "boxes exec": the command's name as typed, with its nested command.
std::string command_name(const Commands& command);

}  // namespace olto_drive::cli
