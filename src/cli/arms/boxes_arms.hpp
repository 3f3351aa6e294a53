#pragma once

// The `boxes` command group: boxes made from templates, listed, inspected,
// diagnosed, retooled, forked, switched, renamed and deleted on the per-user
// registry, and a program run with a box's own tools.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boxes/registry.hpp"
#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

ArmResult arm(RunContext& context, cli::Commands::Boxes command);

// Split at every ",", items trimmed, empty items dropped; absent stays absent.
std::optional<std::vector<std::string>> parse_csv(const std::optional<std::string>& text);

// Runs `command` with the box's bin directory as its whole PATH (then /bin and
// /usr/bin when allowed). Returns when the program exited 0; otherwise ends
// the process with the program's status, 127 when it is not installed, or 1
// after a signal.
quenlatch_protocol::Result<void> run_box_exec(const quenlatch_store::boxes::BoxEntry& box,
                                              const std::filesystem::path& bin_dir, bool allow_system_posix,
                                              const std::vector<std::string>& command);

}  // namespace olto_drive
