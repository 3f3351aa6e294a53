#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace olto_drive::cli {

struct CommandDecl;

enum class UsageErrorKind : std::uint8_t {
    UnknownArgument,    // an option, positional word or value that no declaration takes
    UnknownSubcommand,  // a nested command name that the level does not have
    MissingValue,       // an option without its value
    UnexpectedValue,    // a value attached to a switch
    RepeatedArgument,   // an argument given twice at one level
    InvalidValue,       // a value that its kind refuses
    MissingRequired,    // a required argument that was not given
    MissingSubcommand,  // a level that needs a nested command has none
};

// A usage error: reported by the parser, or by the conversion of the parsed
// values, and rendered with the usage of the command it concerns.
struct UsageError {
    UsageErrorKind kind;
    std::string message;
    std::vector<const CommandDecl*> command_path;  // root first; empty means the root
};

}  // namespace olto_drive::cli
