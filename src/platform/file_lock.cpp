/*
 * Opens a file and takes an exclusive flock on it, returning the descriptor that holds the lock.
 * When locking fails, the local descriptor closes as it goes out of scope.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace quenlatch_platform {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

quenlatch_protocol::Result<FileDescriptor> lock_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return fail(ProtocolError::unavailable("cannot open " + path.string() + ": " + std::strerror(errno)));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return fail(ProtocolError::unavailable("cannot lock " + path.string() + ": " + std::strerror(errno)));
    }
    return fd;
}

quenlatch_protocol::Result<std::optional<FileDescriptor>> try_lock_file(const std::filesystem::path& path) {
    // Without O_CREAT a missing file is an open error rather than a new file; flock needs no write
    // access.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return fail(ProtocolError::unavailable("cannot open " + path.string() + ": " + std::strerror(errno)));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // A lock held elsewhere is an ordinary answer, kept apart from errors as an empty
        // optional.
        if (errno == EWOULDBLOCK) return std::nullopt;
        return fail(ProtocolError::unavailable("cannot lock " + path.string() + ": " + std::strerror(errno)));
    }
    return fd;
}

}  // namespace quenlatch_platform
