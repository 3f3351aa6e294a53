#include "mount-fuse/kernel_init.hpp"

#include <linux/fuse.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quenlatch_daemon::mount_helper {

namespace {

// The INIT request seen last: its unique id and the flags to add to its reply.
std::atomic<std::uint64_t> init_unique{0};
std::atomic<std::uint32_t> init_additions{0};

ssize_t read_request(int fd, void* buffer, size_t size, void*) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got < static_cast<ssize_t>(sizeof(fuse_in_header) + offsetof(fuse_init_in, flags2))) return got;
    fuse_in_header header;
    std::memcpy(&header, buffer, sizeof header);
    if (header.opcode != FUSE_INIT) return got;
    fuse_init_in request;
    std::memcpy(&request, static_cast<const char*>(buffer) + sizeof header, offsetof(fuse_init_in, flags2));
    init_additions = request.flags & (FUSE_HANDLE_KILLPRIV | FUSE_PARALLEL_DIROPS);
    init_unique = header.unique;
    return got;
}

ssize_t write_reply(int fd, iovec* parts, int count, void*) {
    constexpr size_t kFlagsEnd = offsetof(fuse_init_out, flags) + sizeof(std::uint32_t);
    fuse_out_header header{};
    if (count >= 2 && parts[0].iov_len == sizeof header && parts[1].iov_len >= kFlagsEnd &&
        parts[1].iov_len <= sizeof(fuse_init_out)) {
        std::memcpy(&header, parts[0].iov_base, sizeof header);
        if (header.error == 0 && header.unique != 0 && header.unique == init_unique.load()) {
            fuse_init_out reply{};
            std::memcpy(&reply, parts[1].iov_base, parts[1].iov_len);
            reply.flags |= init_additions.load();
            parts[1].iov_base = &reply;
            return ::writev(fd, parts, count);
        }
    }
    return ::writev(fd, parts, count);
}

}  // namespace

int add_dropped_init_flags(fuse_session* session) {
    fuse_custom_io io{};
    io.read = read_request;
    io.writev = write_reply;
    return ::fuse_session_custom_io(session, &io, ::fuse_session_fd(session));
}

}  // namespace quenlatch_daemon::mount_helper
