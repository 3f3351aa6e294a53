#pragma once

// The options of the mount helper's "-o" argument: "actimeo=N", how many
// seconds the kernel keeps names and attributes it has seen (1 when not
// given), and "source=TEXT", what the mount table names as the mount's
// source (letters, digits and ":._/-"; "127.0.0.1:/" when not given).

#include <string>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::mount_helper {

struct MountOptions {
    double attribute_seconds = 1.0;
    std::string source = "127.0.0.1:/";
};

// Invalid "invalid mount option: ..." for an unknown option or a bad number.
quenlatch_protocol::Result<MountOptions> parse_mount_options(std::string_view text);

}  // namespace quenlatch_daemon::mount_helper
