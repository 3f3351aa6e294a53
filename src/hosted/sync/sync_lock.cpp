#include "hosted/sync/sync_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenlatch_daemon::sync {

using quenlatch_protocol::ProtocolError;

quenlatch_protocol::Result<SyncLock> SyncLock::acquire(const std::filesystem::path& workspace) {
    const auto path = workspace / kSyncLockFile;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return quenlatch_protocol::fail(
            ProtocolError::unavailable("cannot open " + path.string() + ": " + std::strerror(errno)));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return quenlatch_protocol::fail(
            ProtocolError::unavailable("cannot lock " + path.string() + ": " + std::strerror(error)));
    }
    return SyncLock(fd);
}

SyncLock::~SyncLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quenlatch_daemon::sync
