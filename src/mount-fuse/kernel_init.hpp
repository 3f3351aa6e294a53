#pragma once

// libfuse 3.14 drops two capabilities it wants from the kernel's INIT reply:
// FUSE_HANDLE_KILLPRIV (without it the kernel asks the server for the
// attributes again before every chown, to clear set-user-ID bits itself)
// and FUSE_PARALLEL_DIROPS (without it lookups in one directory wait for
// each other). The session's reads and writes of the FUSE device then go
// through hooks that add what the kernel offered of the two to that reply;
// set-user-ID bits are cleared by the backing file system, as for any
// write, chown or truncate made there.

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

namespace quenlatch_daemon::mount_helper {

// Routes the device I/O of a mounted session (the helper's only one)
// through the hooks. Answers 0 or a negative errno.
int add_dropped_init_flags(fuse_session* session);

}  // namespace quenlatch_daemon::mount_helper
