/*
 * Writes a command's results to standard output and reports when they did not arrive.
 * hold_standard_streams has to run before anything else opens a file; it records a missing
 * standard output in a flag that the write and close functions consult. close_standard_output
 * comes last, after the final write.
 */
#include "cli/run/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/held_broken_pipe.hpp"

namespace olto_drive {

using quenlatch_protocol::fail;

namespace {

// With /dev/null in its place, writing to a missing standard output would appear to succeed. This
// flag lets the write fail instead.
bool standard_output_missing = false;

quenlatch_protocol::ProtocolError output_error(int error_number) {
    return quenlatch_protocol::from_errno(error_number, "write standard output");
}

}  // namespace

std::string print_object(const nlohmann::json& object) {
    return quenlatch_protocol::json::dump(object, quenlatch_protocol::json::Style::Indented);
}

std::string print_response(const quenlatch_protocol::Response& response) {
    std::string out;
    quenlatch_protocol::write_response_pretty(out, response);
    return out;
}

// Fills closed standard descriptors so that a file opened later cannot get number 1 or 2 and
// receive printed text. Ascending order matters, because open hands out the lowest free number.
void hold_standard_streams() {
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is the one missing.
        if (::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY) != descriptor) continue;
        if (descriptor == STDOUT_FILENO) standard_output_missing = true;
    }
}

quenlatch_protocol::Result<void> write_standard_output(std::string_view bytes) {
    if (standard_output_missing) return fail(output_error(EBADF));
    // A reader that went away is an error to report, not a reason to die.
    const quenlatch_platform::HeldBrokenPipe held;
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail(output_error(errno));
        // A partial write drops what was taken, and the loop offers the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

quenlatch_protocol::Result<void> write_document(std::string document) {
    document.push_back('\n');
    return write_standard_output(document);
}

// Without a failure the document goes back to be printed by the caller. With one it is printed
// here, since the caller will get only the error; a failed write is returned in place of that
// error.
quenlatch_protocol::Result<std::string> printed_unless(std::string document,
                                                      const std::optional<quenlatch_protocol::ProtocolError>& failure) {
    if (!failure) return document;
    QL_CHECK(write_document(document));
    return fail(*failure);
}

quenlatch_protocol::Result<void> close_standard_output() {
    // Not an error by itself: a command that had something to print has already failed in
    // write_standard_output.
    if (standard_output_missing) return {};
    // Linux releases the descriptor even when close reports an error.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) return fail(output_error(errno));
    return {};
}

}  // namespace olto_drive
