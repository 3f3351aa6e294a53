#pragma once

// Admission of one accepted connection, done by the accept loop before it
// accepts the next: the peer's user id, one handshake frame, the local
// owner's credential, the versions, then the answer.

#include <chrono>
#include <optional>
#include <string>

#include "daemon/runtime.hpp"

namespace quenlatch_daemon::server {

// The handshake's workspace id once the peer has been answered with a
// `HandshakeResponse`; none when it was refused (the caller closes it). A
// peer that has not completed its handshake within `limit` is refused too.
Task<std::optional<std::string>> admit(UnixSocket& socket, std::chrono::milliseconds limit);

}  // namespace quenlatch_daemon::server
