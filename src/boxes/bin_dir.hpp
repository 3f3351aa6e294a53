#pragma once

// A box's bin directory: one symbolic link per allowed command-line tool,
// found on the host, and one to the `olto-drive` program itself. It is
// rebuilt from nothing every time, never edited in place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::box_templates {

using quenlatch_protocol::Result;

struct CliToolCheck {
    std::string tool;
    bool found = false;
    std::optional<std::string> resolved_path;
    bool shimmed = false;
};

Result<void> validate_single_cli_tool(std::string_view name);
// Trimmed, blanks skipped, duplicates dropped, first-seen order; may be empty.
Result<std::vector<std::string>> validate_cli_tools(const std::vector<std::string>& tools);

std::optional<std::filesystem::path> find_host_binary(std::string_view tool, const std::filesystem::path& home,
                                                      const std::optional<std::filesystem::path>& exclude);
std::optional<std::filesystem::path> resolve_olto_drive_binary(
    const std::filesystem::path& home, const std::optional<std::filesystem::path>& program_path);

// Empties `bin_dir` (made 0700 when missing) and links the program and each
// tool found; the checks in tool order.
Result<std::vector<CliToolCheck>> sync_box_bin_dir(const std::filesystem::path& bin_dir,
                                                   const std::vector<std::string>& tools,
                                                   const std::filesystem::path& home,
                                                   const std::optional<std::filesystem::path>& program_path);

// A regular file (links followed) with at least one execute bit.
bool is_executable_file(const std::filesystem::path& path);

}  // namespace quenlatch_store::box_templates
