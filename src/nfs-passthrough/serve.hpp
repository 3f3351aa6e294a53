#pragma once

// Starts the loopback NFS server over a plaintext backing directory, for the
// daemon's mounts: 127.0.0.1 at a port the system picks, admitting only the
// given user (the daemon's own).

#include <cstdint>
#include <memory>
#include <string>

#include "nfs-passthrough/passthrough_fs.hpp"
#include "nfs-server/server.hpp"

namespace quenlatch_nfs::passthrough {

quenlatch_protocol::Result<std::unique_ptr<NfsServer>> serve_directory(const std::string& backing_directory,
                                                                        std::uint32_t expected_uid,
                                                                        PassthroughOptions options = {});

}  // namespace quenlatch_nfs::passthrough
