#pragma once

// What libfuse 3.14 leaves out of the kernel's INIT reply, added by hooks
// on the session's reads and writes of the FUSE device:
// - FUSE_HANDLE_KILLPRIV (without it the kernel asks for the attributes
//   again before every chown, to clear set-user-ID bits itself; the backing
//   file system clears them, as for any write, chown or truncate made there)
//   and FUSE_PARALLEL_DIROPS (without it lookups in one directory wait for
//   each other), which libfuse drops;
// - FUSE_PASSTHROUGH (Linux 6.9), which it does not know: offered, with a
//   stack depth of one, when the kernel offers it, and then the replies to
//   opens that name a backing file carry FOPEN_PASSTHROUGH and its id.

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include <cstdint>

namespace quenlatch_daemon::mount_helper {

// Routes the device I/O of a mounted session (the helper's only one)
// through the hooks. Answers 0 or a negative errno.
int add_dropped_init_flags(fuse_session* session);

// Whether the INIT reply gave the kernel's passthrough of open files.
bool kernel_passthrough_granted();

// fuse_reply_open and fuse_reply_create, with the file's reads and writes
// sent to the backing file `backing_id` when it is not 0.
void reply_open(fuse_req_t req, const fuse_file_info* fi, std::int32_t backing_id);
void reply_create(fuse_req_t req, const fuse_entry_param* entry, const fuse_file_info* fi, std::int32_t backing_id);

}  // namespace quenlatch_daemon::mount_helper
