#pragma once

// The FUSE file system of the mount helper: each operation the kernel asks
// for becomes the NFSv3 call that matches, through libnfs on the
// connection given as the file system's private data (lookup and getattr
// for a path, read, write, commit on fsync, create, mkdir, remove, rmdir,
// rename, link, readdirplus, symlink, readlink, setattr, statfs).

#define FUSE_USE_VERSION 35
#include <fuse.h>

namespace quenlatch_daemon::nfs::mount_helper {

fuse_operations nfs_operations();
// How long the kernel may keep attributes and names; set before the mount.
void set_attribute_timeout(double attribute_seconds);

}  // namespace quenlatch_daemon::nfs::mount_helper
