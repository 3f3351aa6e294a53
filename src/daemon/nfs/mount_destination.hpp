#pragma once

// Whether a folder may take a native mount: not the backing directory nor
// "/", and an empty directory that only its owner (the daemon's user) can
// write. A folder that does not exist is made. A folder `held` by the
// workspace (its native mount was there) may hold entries: they were saved
// while it was not mounted, and the mount takes them up.

#include <filesystem>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::nfs {

quenlatch_protocol::Result<void> validate_mount_destination(const std::filesystem::path& backing,
                                                            const std::filesystem::path& mountpoint, bool held);

}  // namespace quenlatch_daemon::nfs
