#pragma once

// Where a workspace's daemon listens. Client and daemon derive the path from
// the workspace path alone: "ql-", 20 hexadecimal characters and ".sock" in
// the per-user socket directory "~/.local/state/quenlatch/run".

#include <cstddef>
#include <filesystem>
#include <string>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::ipc {

// A Unix socket path may hold at most this many bytes.
inline constexpr std::size_t kMaxSocketPathBytes = 103;
// From this length on, the socket moves to the short fallback directory.
inline constexpr std::size_t kFallbackFromBytes = 100;

// "ql-" + hash + ".sock" for the workspace path as given (not canonicalised;
// repeated or trailing separators and "." components do not count).
std::string socket_name(const std::filesystem::path& workspace);

// The socket directory under `home`, or, when there is no home directory,
// the short fallback: "olto-drive" in the user's runtime directory
// ($XDG_RUNTIME_DIR, when it is this user's alone), else
// "/tmp/olto-drive-<uid>". The fallback also takes the socket when the path
// under the home would be too long.
std::filesystem::path socket_directory(const std::filesystem::path* home);

// The socket path; pure apart from reading the home directory and the user id.
std::filesystem::path socket_path(const std::filesystem::path& workspace);

// Creates the socket's directory (mode 0700) with its missing parents, or
// refuses the one in place unless it is a real directory (not a link another
// user planted in a shared temporary directory) owned by this user with mode
// 0700. Client and daemon both check it before they use the socket.
quenlatch_protocol::Result<void> prepare_socket_directory(const std::filesystem::path& socket);

}  // namespace quenlatch_daemon::ipc
