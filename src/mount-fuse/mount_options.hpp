#pragma once

// The options of the mount helper's "-o" argument, in the form the system
// NFS mount takes them ("vers=3,tcp,port=P,mountport=P,actimeo=1,soft,...").
// Options that only matter to a kernel client (tcp, nolocks, locallocks)
// are accepted and change nothing.

#include <cstdint>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

struct MountOptions {
    std::uint16_t nfs_port = 0;
    std::uint16_t mount_port = 0;
    // How long the kernel keeps attributes and names it has seen.
    double attribute_seconds = 1.0;
    // How long one NFS call may take before it fails (timeo, in tenths of a
    // second, times the tries: retrans + 1).
    int call_timeout_ms = 3000;
};

// Invalid "invalid mount option: ..." for an unknown option or a bad number;
// Invalid "mount options need port and mountport" without both ports.
quenlatch_protocol::Result<MountOptions> parse_mount_options(std::string_view text);

}  // namespace quenlatch_daemon::nfs::mount_helper
