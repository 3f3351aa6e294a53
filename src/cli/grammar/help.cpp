/*
 * Renders help pages, usage lines and error messages from the declaration tables and returns them
 * as strings; nothing is printed here. The functions work on a command path that runs from the
 * root to the command shown, so it must hold at least one entry. Help collects rows of two cells
 * and lets one helper align each section.
 */
#include "cli/grammar/help.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace olto_drive::cli {
namespace {

using Row = std::pair<std::string, std::string>;

// Pads the left cells to the widest one plus two spaces: with cells of 4 and 10 bytes, the shorter
// gets 8 spaces. Without rows the heading is dropped as well.
std::string section(std::string_view title, const std::vector<Row>& rows) {
    if (rows.empty()) return {};
    std::size_t width = 0;
    for (const auto& [left, right] : rows) width = std::max(width, left.size());
    std::string out = "\n" + std::string(title) + ":\n";
    for (const auto& [left, right] : rows) {
        std::string line = "  " + left;
        if (!right.empty()) line += std::string(width - left.size() + 2, ' ') + right;
        out += line + "\n";
    }
    return out;
}

// Joins the parts with single spaces, without a leading one when there is no help text. The
// default of a switch is left out, since a switch takes no value.
std::string described(const ArgumentDecl& argument) {
    std::string text = argument.help_text;
    const auto append = [&text](const std::string& part) { text += text.empty() ? part : " " + part; };
    if (!argument.env_var.empty()) append("[env: " + argument.env_var + "]");
    if (argument.default_text && argument.takes_value()) append("[default: " + *argument.default_text + "]");
    return text;
}

// The four spaces are as wide as "-h, ", so long names line up with or without a short form.
std::string option_column(const ArgumentDecl& argument) {
    const std::string prefix = argument.short_name != 0 ? std::string{'-', argument.short_name, ','} + " " : "    ";
    return prefix + display_form(argument);
}

}  // namespace

// Names required options before the positionals, whatever their declared order. Options whose
// requirement another argument can lift stay covered by `[OPTIONS]`.
std::string render_usage(std::span<const CommandDecl* const> command_path) {
    std::string out;
    for (const CommandDecl* each : command_path) out += (out.empty() ? "" : " ") + each->name;
    out += " [OPTIONS]";
    const CommandDecl& shown = *command_path.back();
    for (const auto& argument : shown.arguments) {
        if (!argument.positional() && argument.is_required && argument.required_unless.empty())
            out += " " + display_form(argument);
    }
    for (const auto& argument : shown.arguments)
        if (argument.positional()) out += " " + display_form(argument);
    if (shown.requires_subcommand()) out += " <COMMAND>";
    return out;
}

std::string render_help(std::span<const CommandDecl* const> command_path) {
    const CommandDecl& shown = *command_path.back();
    std::string out;
    if (!shown.about.empty()) out += shown.about + "\n\n";
    out += "Usage: " + render_usage(command_path) + "\n";

    std::vector<Row> commands;
    for (const auto& nested : shown.subcommands)
        if (!nested.hidden) commands.emplace_back(nested.name, nested.about);
    // The `help` entry is not in the table, so it is added wherever nested commands exist.
    if (shown.requires_subcommand())
        commands.emplace_back("help", "Print this message or the help of the given subcommand(s)");
    out += section("Commands", commands);

    std::vector<Row> positionals;
    std::vector<Row> options;
    for (const auto& argument : shown.arguments)
        (argument.positional() ? positionals : options)
            .emplace_back(argument.positional() ? display_form(argument) : option_column(argument),
                          described(argument));
    // For the root itself this is skipped, as its global options would otherwise be listed twice.
    if (command_path.size() > 1) {
        for (const auto& argument : command_path.front()->arguments)
            if (argument.is_global) options.emplace_back(option_column(argument), described(argument));
    }
    options.emplace_back("-h, --help", "Print help");
    if (!shown.version.empty()) options.emplace_back("-V, --version", "Print version");
    out += section("Arguments", positionals);
    out += section("Options", options);
    return out;
}

// An error without a command path gets the usage of the root, which also keeps the path from being
// empty.
std::string render_usage_error(const UsageError& error, const CommandDecl& root) {
    std::vector<const CommandDecl*> path = error.command_path;
    if (path.empty()) path.push_back(&root);
    return "error: " + error.message + "\n\nUsage: " + render_usage(path) + "\n\nFor more information, try '--help'.\n";
}

}  // namespace olto_drive::cli
