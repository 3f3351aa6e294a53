#pragma once

// The mount lives no longer than the daemon that asked for it: its folder
// is the daemon's to commit, and a mount left by a killed daemon answers
// errors at once (the next mount there clears it). The helper holds its
// parent, the daemon, by a pidfd from the start and ends when it does.

#include "platform/file_descriptor.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::mount_helper {

// A pidfd of this process's parent; Unavailable with the system's text.
quenlatch_protocol::Result<quenlatch_platform::FileDescriptor> hold_parent();

// Ends this process, from a thread of its own, once `process` has ended.
void end_with(quenlatch_platform::FileDescriptor process);

}  // namespace quenlatch_daemon::mount_helper
