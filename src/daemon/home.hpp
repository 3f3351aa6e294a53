#pragma once

#include <filesystem>
#include <optional>

namespace quenlatch_daemon {

// `HOME` when it is set and not empty, else the current user's entry in the
// user database; none when neither gives one.
std::optional<std::filesystem::path> home_directory();

}  // namespace quenlatch_daemon
