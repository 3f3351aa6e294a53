#pragma once

// Small functions the command arms share: path resolution, the workspace
// check, private files, and the commit records built from command arguments.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/grammar/values.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/commit_request.hpp"
#include "protocol/records/grant.hpp"

namespace olto_drive {

using quenlatch_protocol::Result;

Result<std::filesystem::path> expand_home(const std::filesystem::path& path);
Result<std::filesystem::path> absolute(const std::filesystem::path& path);
Result<void> require_workspace(const std::filesystem::path& directory);
std::optional<std::filesystem::path> dirs_config();
std::uint64_t chrono_now();
Result<void> write_private_file(const std::filesystem::path& target, std::string_view bytes);
// Creates or truncates the file (default permissions) and writes all bytes.
Result<void> write_file(const std::filesystem::path& target, std::string_view bytes);

quenlatch_protocol::Actor actor(const cli::CommitArgs& args);
quenlatch_protocol::Grant grant(const cli::CommitArgs& args);
void apply_commit_args(quenlatch_protocol::CommitRequest& request, const cli::CommitArgs& args);
Result<std::vector<quenlatch_protocol::Condition>> dependencies(const std::vector<std::string>& texts);

// A fresh random version-4 UUID, lower-case and hyphenated.
Result<std::string> new_operation_id();

}  // namespace olto_drive
