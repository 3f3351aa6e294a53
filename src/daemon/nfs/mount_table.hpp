#pragma once

// Whether a folder is mounted from one of this program's loopback NFS
// servers, read from the system's mount table without touching the folder
// (which may be a dead mount): /proc/self/mountinfo in the place of
// getmntinfo. Our mounts are FUSE mounts of type "fuse.olto-drive" from
// "127.0.0.1:/", and the mounting user is the "user_id" of their options.

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace quenlatch_daemon::nfs {

inline constexpr std::string_view kMountType = "fuse.olto-drive";
inline constexpr std::string_view kMountSource = "127.0.0.1:/";

bool is_own_loopback_nfs_mount(const std::filesystem::path& path);

// What the folder shows of our mount at it: the last mount there is ours and
// the folder opens and lists from it (served), or it does not answer from it,
// as when its helper has ended and every call fails with "Transport endpoint
// is not connected" (dead). Opening the folder waits for its helper.
enum class OwnMount { none, served, dead };
OwnMount own_loopback_mount(const std::filesystem::path& path);

// The same question asked of a mount table's text, for the given user.
bool lists_own_loopback_nfs_mount(std::string_view mountinfo, const std::filesystem::path& path, uid_t uid);

}  // namespace quenlatch_daemon::nfs
