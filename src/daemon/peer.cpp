/*
 * Asks the kernel for a socket peer's credentials and compares its user with this process's.
 */
#include "daemon/peer.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace quenlatch_daemon {

std::optional<PeerCredentials> peer_credentials(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A size other than that of ucred counts as unreadable, so peer_is_own_user answers false.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

bool peer_is_own_user(int socket) {
    const auto credentials = peer_credentials(socket);
    return credentials && credentials->uid == ::getuid();
}

}  // namespace quenlatch_daemon
