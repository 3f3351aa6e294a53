/*
 * Recognises a socket file by device and inode rather than by path, so that removal can spare a
 * file that has replaced it.
 */
#include "daemon/owned_socket.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace quenlatch_daemon {

std::optional<SocketIdentity> socket_identity(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return SocketIdentity{static_cast<std::int64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

void remove_owned_socket(const std::filesystem::path& path, const std::optional<SocketIdentity>& identity) {
    const auto current = socket_identity(path);
    if (!current) return;
    // Without an identity, whatever file is at the path goes.
    if (identity && (identity->device != current->device || identity->inode != current->inode)) return;
    ::unlink(path.c_str());
}

}  // namespace quenlatch_daemon
