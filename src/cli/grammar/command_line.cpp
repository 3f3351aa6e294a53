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

}  // namespace

std::expected<Cli, EarlyExit> parse_command_line(std::span<const std::string> arguments,
                                                 const Environment& environment) {
    const CommandDecl& root = olto_drive_grammar();
    auto matches = parse_arguments(root, arguments, environment);
    if (!matches) return std::unexpected(stop_to_exit(matches.error(), root));
    auto cli = cli_from_matches(*matches);
    if (!cli) return std::unexpected(usage_failure(cli.error(), root));
    return std::move(*cli);
}

}  // namespace olto_drive::cli
