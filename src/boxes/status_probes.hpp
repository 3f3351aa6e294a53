#pragma once

// Facts about a box read from the disk at the moment of the call; none fails.

#include <filesystem>
#include <optional>
#include <string>

#include "boxes/registry.hpp"

namespace quenlatch_store::boxes {

// The trimmed "drive_id" of the workspace's "hosted-drive.json", when it has one.
std::optional<std::string> read_hosted_drive_id(const std::filesystem::path& workspace);
// Mounted from one of our loopback NFS servers, or holding the synchronized-directory marker.
bool is_box_mounted(const BoxEntry& entry);

}  // namespace quenlatch_store::boxes
