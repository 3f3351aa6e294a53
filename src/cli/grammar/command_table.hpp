#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/grammar/declarations.hpp"

namespace olto_drive::cli {

inline constexpr std::string_view program_name = "olto-drive";

// One top-level command: its name, and how to declare it with its groups
// and arguments when a command line needs it.
struct TopLevelCommand {
    std::string_view name;
    CommandDecl (*build)(std::string name);

    CommandDecl declare() const;
};

// The 44 top-level commands in help order.
std::span<const TopLevelCommand> top_level_commands();
const TopLevelCommand* find_top_level_command(std::string_view name);

// The root and its options without the commands below it.
CommandDecl root_command();

// The whole command tree of olto-drive: root options, the 44 top-level
// commands in help order, their groups and shared argument sets. Built once.
const CommandDecl& olto_drive_grammar();

}  // namespace olto_drive::cli
