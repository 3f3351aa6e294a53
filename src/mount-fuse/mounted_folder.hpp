#pragma once

// The FUSE file system of the mount helper: the backing directory served as
// it stands, on the kernel's low-level interface. Each call is the matching
// system call relative to the descriptors of the inode table (openat,
// fstatat, mkdirat, renameat2, ...), never a path rebuilt from names.

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include "mount-fuse/inode_table.hpp"
#include "mount-fuse/passthrough_files.hpp"

namespace quenlatch_daemon::mount_helper {

struct MountedFolder {
    InodeTable inodes;
    // How long the kernel keeps names, present or missing, and attributes:
    // a change made beside the mount shows through within it.
    double cache_seconds = 1.0;
    PassthroughFiles files{};
};

// The operations; the session's user data is a MountedFolder.
fuse_lowlevel_ops passthrough_operations();

}  // namespace quenlatch_daemon::mount_helper
