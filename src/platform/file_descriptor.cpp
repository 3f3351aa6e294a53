/*
 * Wraps raw descriptors, where a negative number means that nothing is owned. The read and write
 * loops carry on after short transfers and EINTR, and turn other failures into an error result
 * built from errno.
 */
#include "platform/file_descriptor.hpp"

#include <cerrno>

#include <unistd.h>

namespace quenlatch_platform {

using quenlatch_protocol::fail;
using quenlatch_protocol::Result;

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check a self-move would close the descriptor and lose its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool FileDescriptor::close() {
    const int fd = fd_;
    // Cleared before the system call, so the destructor will not close the same number a second
    // time, whether or not this close succeeds.
    fd_ = -1;
    return ::close(fd) == 0;
}

quenlatch_protocol::ProtocolError errno_error(int error_number) {
    return quenlatch_protocol::from_errno(error_number, "");
}

Result<std::string> read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        // After a short write the loop goes on with the rest: 4 of 10 bytes written leaves 6.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace quenlatch_platform
