/*
 * Reads hosted files whole, keeping absence apart from failure, and words a reader's complaint
 * with the name of the file at fault.
 */
#include "hosted/file_read.hpp"

#include <fcntl.h>

#include <cerrno>

#include "platform/file_descriptor.hpp"

namespace quenlatch_daemon::remote {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<std::optional<std::string>> read_if_present(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    quenlatch_platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(quenlatch_platform::errno_error(errno));
    }
    QL_TRY(std::string text, quenlatch_platform::read_all(fd.get()));
    return std::optional<std::string>(std::move(text));
}

ProtocolError invalid_file(std::string_view file, const ProtocolError& reason) {
    return ProtocolError::invalid("invalid " + std::string(file) + ": " + reason.message());
}

}  // namespace quenlatch_daemon::remote
