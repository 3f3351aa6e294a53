#pragma once

// Frames of the daemon socket, in both directions: a 4-byte big-endian body
// length, then that many bytes of JSON. Bodies hold at most 16 MiB.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "daemon/runtime.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::ipc {

inline constexpr std::size_t kMaxFrameBytes = 16'777'216;
inline constexpr const char* kFrameTooLarge = "IPC frame exceeds limit";
// What a refused reply tells its reader to do instead.
inline constexpr std::string_view kFrameLimitAdvice =
    "replies are limited to 16777216 bytes; read large files with checkout or export";

// The largest file one read answers: its Base64 text and the entry beside it
// stay well within a frame.
inline constexpr std::uint64_t kMaxReadBytes = 8'388'608;

quenlatch_protocol::Result<void> check_frame_length(std::size_t length);

// Nothing is sent for a body over the limit.
Task<quenlatch_protocol::Result<void>> write_frame(UnixSocket& socket, std::string_view body);

// The body of the next frame; a length over the limit is refused before any
// of the body is read, and the buffer is allocated only after that check.
Task<quenlatch_protocol::Result<std::string>> read_frame(UnixSocket& socket);

// The two halves of read_frame, for a reader that takes a large body in
// pieces: the next frame's body length (checked against the limit), then
// exactly `into.size()` bytes of the body.
Task<quenlatch_protocol::Result<std::size_t>> read_frame_length(UnixSocket& socket);
Task<quenlatch_protocol::Result<void>> read_frame_bytes(UnixSocket& socket, std::span<char> into);

}  // namespace quenlatch_daemon::ipc
