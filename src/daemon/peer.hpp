#pragma once

// Who is at the other end of a connected Unix socket, as the kernel recorded
// it: the listener's credentials when it called listen(), the connecting
// process's at connect().

#include <optional>

#include <sys/types.h>

namespace quenlatch_daemon {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// None when the credentials cannot be read.
std::optional<PeerCredentials> peer_credentials(int socket);

// Whether the peer runs under this process's real user id; false when its
// credentials cannot be read.
bool peer_is_own_user(int socket);

}  // namespace quenlatch_daemon
