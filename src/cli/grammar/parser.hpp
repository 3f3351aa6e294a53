#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/declarations.hpp"
#include "cli/grammar/matches.hpp"
#include "cli/grammar/usage_error.hpp"

namespace olto_drive::cli {

// Looks an environment variable up; empty when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment process_environment();

// "--help", "-h" or "help": show the help of the command at the end of the path.
struct HelpRequest {
    std::vector<const CommandDecl*> command_path;
};
struct VersionRequest {};

// Why parsing ended without matches.
using ParseStop = std::variant<HelpRequest, VersionRequest, UsageError>;

// Matches the argument vector (without the program name) against the
// declarations. Long options take "--name value" or "--name=value"; a switch
// takes no value; short options may be clustered and take attached values;
// "--" ends the options; a word of two or more characters that begins with "-"
// is never a value. Global options may stand at any level, once per level,
// and the deepest occurrence wins. A trailing argument takes the rest of the
// words once the command's own switches and one "--" before it are read.
// Absent arguments take their environment value (set and not empty), else
// their default; switches read false.
std::expected<Matches, ParseStop> parse_arguments(const CommandDecl& root, std::span<const std::string> words,
                                                  const Environment& environment);

}  // namespace olto_drive::cli
