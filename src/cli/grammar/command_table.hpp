#pragma once

#include <string_view>

#include "cli/grammar/declarations.hpp"

namespace olto_drive::cli {

inline constexpr std::string_view program_name = "olto-drive";

// The whole command tree of olto-drive: root options, the 44 top-level
// commands in help order, their groups and shared argument sets. Built once.
const CommandDecl& olto_drive_grammar();

}  // namespace olto_drive::cli
