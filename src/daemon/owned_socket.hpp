#pragma once

// The identity of the socket file a daemon bound, so that its stop removes
// that file only, never one a later daemon put at the same path.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quenlatch_daemon {

struct SocketIdentity {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
};

// Device and inode of the file at `path`, not following links; none when unreadable.
std::optional<SocketIdentity> socket_identity(const std::filesystem::path& path);

// Removes the file at `path` unless an identity is given and the file there
// is another one. Failures are ignored.
void remove_owned_socket(const std::filesystem::path& path, const std::optional<SocketIdentity>& identity);

}  // namespace quenlatch_daemon
