#pragma once

// File handling shared by the key providers.

#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::Result;

// Workspace ids name files in the key directory: one plain name, nothing that walks out of it.
Result<void> check_workspace_id(std::string_view workspace_id);

// Opens without following a final symbolic link and checks the open file:
// NotFound "workspace key file" when nothing is there, Permission when it is
// not a regular file or grants anything to group or others.
Result<std::string> read_key_file(const std::filesystem::path& path);

// The whole file; `missing` is the NotFound message when nothing is there.
Result<std::string> read_file(const std::filesystem::path& path, std::string_view missing);

// Creates `path` exclusively (never through a symbolic link) with mode 0600,
// writes `data`, flushes it to stable storage.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view data);

// Writes `data` into a fresh 0600 temporary sibling, then renames it over `path`.
Result<void> replace_file(const std::filesystem::path& path, std::string_view data);

}  // namespace quenlatch_crypto::keys
