#pragma once

// One owner of an open file descriptor, and the whole-file read and write
// that retry interrupted calls. Failures carry the system's text.

#include <string>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_platform {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing can report a failed write-back; it counts as a failed write.
    bool close();

private:
    int fd_ = -1;
};

// Unavailable with the system's text of `error_number`.
quenlatch_protocol::ProtocolError errno_error(int error_number);

// From the current offset to the end of the file.
quenlatch_protocol::Result<std::string> read_all(int fd);
quenlatch_protocol::Result<void> write_all(int fd, std::string_view data);

}  // namespace quenlatch_platform
