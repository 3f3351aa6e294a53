/*
 * Reads secrets from a file descriptor, either a single line or the whole input, and hands them on
 * as checked UTF-8 text. Both readers collect bytes in a plain string, refuse more than the shared
 * limit, retry reads that a signal interrupted, and wipe the string's buffer before an error
 * leaves the reading loop. A line is read byte by byte, the whole input in growing blocks.
 */
#include "cli/entry/process_entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "crypto/secure.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::cli {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// Wipes the whole buffer, spare capacity included.
void wipe_buffer(std::string& buffer) { quenlatch_crypto::wipe(buffer.data(), buffer.capacity()); }

ProtocolError too_long(std::string_view what) {
    return ProtocolError::invalid(std::string(what) + " must be at most " + std::to_string(kSecretInputLimit) + " bytes");
}

}  // namespace

Result<quenlatch_daemon::SecretText> read_passphrase_line(int descriptor) {
    std::string line;
    // Room up front, so that growing rarely leaves a copy of the secret behind.
    line.reserve(1024);
    char byte = 0;
    while (true) {
        const ssize_t count = ::read(descriptor, &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // errno is saved first, as the wiping could change it.
            const int error = errno;
            wipe_buffer(line);
            return quenlatch_protocol::fail(quenlatch_protocol::from_errno(error, ""));
        }
        // End of input closes the line as a newline does; with no bytes before it the result is an
        // empty passphrase, not an error.
        if (count == 0) break;
        if (line.size() == kSecretInputLimit) {
            byte = 0;
            wipe_buffer(line);
            return quenlatch_protocol::fail(too_long("passphrase"));
        }
        line.push_back(byte);
        if (byte == '\n') break;
    }
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    // The view points into `line`, so both tests and the copy must come before the buffer is
    // wiped. For `abc` followed by a carriage return and a line feed it covers 3 bytes.
    const std::string_view text(line.data(), end);
    const bool has_nul = text.find('\0') != std::string_view::npos;
    const bool is_utf8 = quenlatch_protocol::utf8::is_valid(text);
    std::string copy;
    if (!has_nul && is_utf8) copy.assign(text);
    byte = 0;
    wipe_buffer(line);
    if (has_nul) return quenlatch_protocol::fail(ProtocolError::invalid("passphrase must not contain NUL bytes"));
    // Stored text must read back as text: every later reader expects UTF-8.
    if (!is_utf8) return quenlatch_protocol::fail(ProtocolError::invalid("passphrase must be UTF-8 text"));
    return quenlatch_daemon::SecretText(std::move(copy));
}

Result<quenlatch_daemon::SecretText> read_secret_to_end(int descriptor) {
    std::string text;
    text.reserve(4096);
    while (true) {
        // Exactly 65536 bytes pass; the check runs again after each successful read, so one byte
        // more is refused before the next read.
        if (text.size() > kSecretInputLimit) {
            wipe_buffer(text);
            return quenlatch_protocol::fail(too_long("secret input"));
        }
        if (text.size() == text.capacity()) {
            // Grown by hand, so that the old buffer is wiped rather than freed as it is.
            std::string larger;
            larger.reserve(text.capacity() * 2);
            larger.assign(text);
            wipe_buffer(text);
            text.swap(larger);
        }
        const std::size_t before = text.size();
        // The string is stretched over its spare capacity so that read can fill it in place, then
        // cut back to the bytes that arrived; errno is kept before the cut can disturb it.
        text.resize(text.capacity());
        const ssize_t count = ::read(descriptor, text.data() + before, text.size() - before);
        const int error = errno;
        text.resize(before + (count > 0 ? static_cast<std::size_t>(count) : 0));
        if (count < 0 && error == EINTR) continue;
        if (count < 0) {
            wipe_buffer(text);
            return quenlatch_protocol::fail(quenlatch_protocol::from_errno(error, ""));
        }
        if (count == 0) break;
    }
    quenlatch_daemon::SecretText secret(std::move(text));
    if (!quenlatch_protocol::utf8::is_valid(secret.view()))
        return quenlatch_protocol::fail(ProtocolError::unavailable("stream did not contain valid UTF-8"));
    return secret;
}

}  // namespace olto_drive::cli
