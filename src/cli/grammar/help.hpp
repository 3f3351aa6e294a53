#pragma once

#include <span>
#include <string>

#include "cli/grammar/declarations.hpp"
#include "cli/grammar/usage_error.hpp"

namespace olto_drive::cli {

// The help page of the command at the end of `command_path` (root first):
// description, usage, nested commands (hidden ones left out), positional
// arguments, and options with defaults and environment variables. Hidden
// aliases are not shown.
std::string render_help(std::span<const CommandDecl* const> command_path);

// "olto-drive recall [OPTIONS] <QUERY>".
std::string render_usage(std::span<const CommandDecl* const> command_path);

// "error: ...", the usage of the command concerned, and where to find more.
std::string render_usage_error(const UsageError& error, const CommandDecl& root);

}  // namespace olto_drive::cli
