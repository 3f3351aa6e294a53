/*
 * Takes a command line through both stages, parse_arguments with the program's grammar and then
 * cli_from_matches, and folds whatever comes out into one Outcome that a test can compare.
 * Variables come from a map the test supplies.
 */
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/command_table.hpp"
#include "cli/grammar/convert.hpp"
#include "cli/grammar/parser.hpp"

namespace olto_drive::cli::testing {

using Words = std::vector<std::string>;
using EnvironmentMap = std::map<std::string, std::string>;

// The lambda owns the map, so it may outlive the caller's. A name not in the map gives nullopt,
// while one set to "" gives an empty string.
inline Environment environment_of(EnvironmentMap variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

struct HelpShown {
    std::string command;
    bool operator==(const HelpShown&) const = default;
};

// A parse carried to the typed value, or where it stopped.
using Outcome = std::variant<Cli, UsageErrorKind, HelpShown>;

inline Outcome parse(const Words& words, const EnvironmentMap& variables = {}) {
    auto matches = parse_arguments(olto_drive_grammar(), words, environment_of(variables));
    if (!matches) {
        if (const auto* error = std::get_if<UsageError>(&matches.error())) return error->kind;
        if (const auto* help = std::get_if<HelpRequest>(&matches.error()))
            return HelpShown{help->command_path.back()->name};
        // Neither a usage error nor a help request: what remains is reported under this name.
        return HelpShown{"--version"};
    }
    auto cli = cli_from_matches(*matches);
    if (!cli) return cli.error().kind;
    return std::move(*cli);
}

inline std::string joined(const Words& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "[" : " [") + word + "]";
    return out;
}

}  // namespace olto_drive::cli::testing
