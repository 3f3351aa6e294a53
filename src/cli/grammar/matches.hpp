#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/grammar/kinds.hpp"

namespace olto_drive::cli {

// What the parser found for one argument: its declared kind, whether it was
// given on the command line, and its values (typed, from the environment or
// the default). A switch has no values; `given` is its state, or the default's.
struct ArgumentMatch {
    Kind kind = Kind::Text;
    bool given = false;
    std::vector<std::string> values;
};

struct SubcommandMatch;

// The parsed values of one command level, by argument id, and the chosen
// nested command. Conversion takes values out as it reads them.
struct Matches {
    std::map<std::string, ArgumentMatch, std::less<>> arguments;
    std::unique_ptr<SubcommandMatch> subcommand;
};

struct SubcommandMatch {
    std::string name;
    Matches matches;
};

}  // namespace olto_drive::cli
