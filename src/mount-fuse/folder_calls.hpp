#pragma once

// What the operations of the mounted folder share: the folder of a request,
// the lookup that turns a name into a counted node, and the /proc name of a
// descriptor for the few calls that take no descriptor of an O_PATH file
// (open, chmod, truncate and utimes of a file the kernel names by node).

#include <cstdio>
#include <expected>
#include <optional>

#include "mount-fuse/mounted_folder.hpp"

namespace quenlatch_daemon::mount_helper {

inline MountedFolder& folder_of(fuse_req_t req) { return *static_cast<MountedFolder*>(::fuse_req_userdata(req)); }

inline const Inode& inode_of(fuse_req_t req, fuse_ino_t ino) { return folder_of(req).inodes.at(ino); }

// The O_PATH descriptor of node `ino`; none once its error is replied.
std::optional<PathHandle> path_or_reply(fuse_req_t req, fuse_ino_t ino);

// errno after a failed call; 0 after a successful one.
inline int error_of(long result) { return result < 0 ? errno : 0; }

struct ProcPath {
    explicit ProcPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

// Attributes of an O_PATH descriptor's file, links not followed.
std::expected<struct stat, int> attributes_of(int path_fd);

// The entry of `name` in the directory `dir`, open as `dir_fd`, counting one lookup of it.
std::expected<fuse_entry_param, int> look_up(MountedFolder& folder, NodeId dir, int dir_fd, const char* name);

// Replies the entry, or the error; a missing name is cached like a present one.
void reply_looked_up(fuse_req_t req, const std::expected<fuse_entry_param, int>& entry);

// Removes `name` from `dir` again, file or empty directory: a call that made
// it and then fails (no descriptor is left to look it up) leaves nothing.
void unmake(int dir_fd, const char* name);

// Replies the entry of `name` in `dir` after a call that made it (0), or its error.
void reply_made(fuse_req_t req, NodeId dir, int dir_fd, const char* name, int error);

}  // namespace quenlatch_daemon::mount_helper
