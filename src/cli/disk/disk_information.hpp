#pragma once

// The command line's view of the local disk: the file system that holds a
// folder, how much the folder itself takes, and whether a folder is a
// loopback NFS mount of this user.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/file_systems.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive {

using quenlatch_protocol::Result;

// a × b, or 18446744073709551615 where the product does not fit.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b);
// The share of `total` not free, in percent with one decimal; 0.0 for an empty file system.
double used_percent(std::uint64_t total, std::uint64_t free);

// The report of the file system holding `path` (or its nearest existing
// ancestor), byte counts as decimal strings, with what the folder takes.
Result<nlohmann::json> disk_information(const std::filesystem::path& path);
// Only "available_bytes" and "total_bytes", as numbers: one statvfs, no walk.
Result<nlohmann::json> disk_information_fast(const std::filesystem::path& path);
// The lengths of the regular files under `directory`; links are not followed.
Result<std::uint64_t> directory_size(const std::filesystem::path& directory);
// `path` without the last components whose metadata cannot be read; "/" at the end.
std::filesystem::path nearest_existing(const std::filesystem::path& path);
// `path` is the mount point of a loopback NFS export mounted by this user
// (the kernel's NFS client, or the FUSE one that stands in for it here).
bool is_loopback_nfs(const std::filesystem::path& path);
// The rule itself, for one listed mount and an already resolved mount point.
bool is_loopback_nfs_mount(const quenlatch_platform::MountedFileSystem& mounted,
                           const std::filesystem::path& mount_point, uid_t user);

}  // namespace olto_drive
