#pragma once

// The FUSE file system of the mount helper, on the kernel's low-level
// interface: the kernel names files by inode number, the inode table turns
// each number into the server's file handle, and each operation is the one
// NFSv3 call that matches (lookup, getattr, setattr, readlink, create,
// mkdir, symlink, link, remove, rmdir, rename, read, write unstable, commit
// on fsync, readdirplus, fsstat). Writes go out behind the kernel's back
// (write_behind.hpp).

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include "mount-fuse/connection_pool.hpp"
#include "mount-fuse/inode_table.hpp"
#include "mount-fuse/write_behind.hpp"
#include "mount-fuse/sibling_reads.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

struct MountedFileSystem {
    ConnectionPool& pool;
    InodeTable& inodes;
    WriteBehind& writes;
    SiblingReads& reads;
    // How long the kernel keeps attributes and names, present or missing.
    double cache_seconds = 1.0;
};

// The operations; the session's user data is a MountedFileSystem.
fuse_lowlevel_ops nfs_operations();

}  // namespace quenlatch_daemon::nfs::mount_helper
