#include "cli/grammar/command_line.hpp"

#include <utility>

#include "cli/grammar/command_table.hpp"
#include "cli/grammar/convert.hpp"
#include "cli/grammar/help.hpp"

namespace olto_drive::cli {
namespace {

EarlyExit usage_failure(const UsageError& error, const CommandDecl& root) {
    if (error.kind == UsageErrorKind::MissingSubcommand && !error.command_path.empty())
        return {2, false, render_help(error.command_path)};
    return {2, false, render_usage_error(error, root)};
}

EarlyExit stop_to_exit(const ParseStop& stop, const CommandDecl& root) {
    if (const auto* help = std::get_if<HelpRequest>(&stop)) return {0, true, render_help(help->command_path)};
    if (std::holds_alternative<VersionRequest>(stop))
        return {0, true, std::string(program_name) + " " + root.version + "\n"};
    return usage_failure(std::get<UsageError>(stop), root);
}

std::expected<Cli, EarlyExit> parse_with(const CommandDecl& root, std::span<const std::string> arguments,
                                         const Environment& environment) {
    auto matches = parse_arguments(root, arguments, environment);
    if (!matches) return std::unexpected(stop_to_exit(matches.error(), root));
    auto cli = cli_from_matches(*matches);
    if (!cli) return std::unexpected(usage_failure(cli.error(), root));
    return std::move(*cli);
}

// The top-level command a command line names: its first word that is neither
// an option nor the value of a root option before it. A wrong guess costs only
// time, as the parse then fails and the whole tree parses the line again.
const TopLevelCommand* named_command(std::span<const std::string> arguments, const CommandDecl& root) {
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& word = arguments[at];
        if (word == "--") return nullptr;
        if (!word.starts_with('-') || word.size() == 1) return find_top_level_command(word);
        const bool is_long = word.starts_with("--");
        for (const auto& argument : root.arguments) {
            const bool named = is_long ? "--" + argument.long_name == word
                                       : word.size() == 2 && argument.short_name == word[1];
            if (named && !argument.positional() && argument.takes_value()) ++at;
        }
    }
    return nullptr;
}

}  // namespace

// A line that parses with only its own command declared parses the same with
// the whole tree: help, the version and usage errors come from the whole tree.
std::expected<Cli, EarlyExit> parse_command_line(std::span<const std::string> arguments,
                                                 const Environment& environment) {
    CommandDecl partial = root_command();
    if (const TopLevelCommand* named = named_command(arguments, partial)) {
        partial.subcommands.push_back(named->declare());
        if (auto cli = parse_with(partial, arguments, environment)) return cli;
    }
    return parse_with(olto_drive_grammar(), arguments, environment);
}

}  // namespace olto_drive::cli
