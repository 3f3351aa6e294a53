#pragma once

// NFSv3 attributes as the kernel takes them, and the changes of a FUSE
// setattr as NFSv3 asks for them.

#include <sys/stat.h>

#include <string>

#include <nfsc/libnfs-raw-nfs.h>

namespace quenlatch_daemon::nfs::mount_helper {

struct stat to_stat(const fattr3& attributes);

// Nothing set: the base of every sattr3 sent.
sattr3 no_changes();
sattr3 mode_only(mode_t mode);

// The changes the kernel's setattr names in `to_set` (FUSE_SET_ATTR_*).
sattr3 to_sattr(const struct stat& wanted, int to_set);

// Whether a setattr only sets mode, owner, group or explicit times to what
// `current` already holds (as tar does with chown after creating a file).
// A size is never "unchanged": truncating to the same size still moves the
// modification time.
bool changes_nothing(const struct stat& wanted, int to_set, const fattr3& current);

// A handle the raw calls can point at; `bytes` must outlive it.
nfs_fh3 as_fh(std::string& bytes);

}  // namespace quenlatch_daemon::nfs::mount_helper
