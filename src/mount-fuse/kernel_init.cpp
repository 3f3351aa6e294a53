#include "mount-fuse/kernel_init.hpp"

#include <linux/fuse.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace quenlatch_daemon::mount_helper {

namespace {

// Newer than these headers (linux/fuse.h of 6.9): FUSE_PASSTHROUGH is bit
// 37 of the flags, 5 of flags2; max_stack_depth is the first word after
// flags2 in fuse_init_out; FOPEN_PASSTHROUGH and the backing id sit in
// fuse_open_out.
constexpr std::uint32_t kPassthroughFlag2 = 1U << 5;
constexpr std::size_t kStackDepthAt = offsetof(fuse_init_out, flags2) + sizeof(std::uint32_t);
constexpr std::uint32_t kOpenPassthrough = 1U << 7;

// The INIT request seen last: its unique id and what to add to its reply.
std::atomic<std::uint64_t> init_unique{0};
std::atomic<std::uint32_t> init_additions{0};
std::atomic<bool> passthrough_offered{false};
std::atomic<bool> passthrough_granted{false};

// The backing id the open reply this thread is sending names.
thread_local std::int32_t replying_backing_id = 0;

ssize_t read_request(int fd, void* buffer, size_t size, void*) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got < static_cast<ssize_t>(sizeof(fuse_in_header) + offsetof(fuse_init_in, flags2))) return got;
    fuse_in_header header;
    std::memcpy(&header, buffer, sizeof header);
    if (header.opcode != FUSE_INIT) return got;
    fuse_init_in request{};
    const std::size_t given = std::min(static_cast<std::size_t>(got) - sizeof header, sizeof request);
    std::memcpy(&request, static_cast<const char*>(buffer) + sizeof header, given);
    init_additions = request.flags & (FUSE_HANDLE_KILLPRIV | FUSE_PARALLEL_DIROPS);
    passthrough_offered = (request.flags & FUSE_INIT_EXT) != 0 &&
                          given >= offsetof(fuse_init_in, flags2) + sizeof(std::uint32_t) &&
                          (request.flags2 & kPassthroughFlag2) != 0;
    init_unique = header.unique;
    return got;
}

void complete_init(fuse_init_out& reply, std::size_t length) {
    reply.flags |= init_additions.load();
    // The kernel takes no passthrough beside a writeback cache.
    if (!passthrough_offered.load() || length < kStackDepthAt + sizeof(std::uint32_t) ||
        (reply.flags & FUSE_WRITEBACK_CACHE) != 0)
        return;
    reply.flags |= FUSE_INIT_EXT;
    reply.flags2 |= kPassthroughFlag2;
    const std::uint32_t depth = 1;
    std::memcpy(reinterpret_cast<char*>(&reply) + kStackDepthAt, &depth, sizeof depth);
    passthrough_granted = true;
}

void name_backing_file(iovec& body, std::int32_t backing_id) {
    if (body.iov_len < sizeof(fuse_open_out)) return;
    // The open's part comes last (a create's reply has the entry before it).
    char* at = static_cast<char*>(body.iov_base) + body.iov_len - sizeof(fuse_open_out);
    fuse_open_out open_reply;
    std::memcpy(&open_reply, at, sizeof open_reply);
    open_reply.open_flags |= kOpenPassthrough;
    std::memcpy(&open_reply.padding, &backing_id, sizeof backing_id);
    std::memcpy(at, &open_reply, sizeof open_reply);
}

ssize_t write_reply(int fd, iovec* parts, int count, void*) {
    constexpr size_t kFlagsEnd = offsetof(fuse_init_out, flags) + sizeof(std::uint32_t);
    fuse_out_header header{};
    if (count < 2 || parts[0].iov_len != sizeof header) return ::writev(fd, parts, count);
    std::memcpy(&header, parts[0].iov_base, sizeof header);
    if (header.error != 0) return ::writev(fd, parts, count);
    if (replying_backing_id != 0) {
        name_backing_file(parts[1], replying_backing_id);
    } else if (header.unique != 0 && header.unique == init_unique.load() && parts[1].iov_len >= kFlagsEnd &&
               parts[1].iov_len <= sizeof(fuse_init_out)) {
        fuse_init_out reply{};
        std::memcpy(&reply, parts[1].iov_base, parts[1].iov_len);
        complete_init(reply, parts[1].iov_len);
        parts[1].iov_base = &reply;
        return ::writev(fd, parts, count);
    }
    return ::writev(fd, parts, count);
}

// Runs `send` with `backing_id` named in the reply it writes on this thread.
template <class Send>
void with_backing_id(std::int32_t backing_id, Send send) {
    replying_backing_id = backing_id;
    send();
    replying_backing_id = 0;
}

}  // namespace

int add_dropped_init_flags(fuse_session* session) {
    fuse_custom_io io{};
    io.read = read_request;
    io.writev = write_reply;
    return ::fuse_session_custom_io(session, &io, ::fuse_session_fd(session));
}

bool kernel_passthrough_granted() { return passthrough_granted.load(std::memory_order_relaxed); }

void reply_open(fuse_req_t req, const fuse_file_info* fi, std::int32_t backing_id) {
    with_backing_id(backing_id, [&] { ::fuse_reply_open(req, fi); });
}

void reply_create(fuse_req_t req, const fuse_entry_param* entry, const fuse_file_info* fi, std::int32_t backing_id) {
    with_backing_id(backing_id, [&] { ::fuse_reply_create(req, entry, fi); });
}

}  // namespace quenlatch_daemon::mount_helper
