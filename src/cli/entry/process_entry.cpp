#include "cli/entry/process_entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "crypto/secure.hpp"

namespace olto_drive::cli {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<std::filesystem::path> resolve_workspace(const std::filesystem::path& given) {
    const std::string text = given.string();
    if (text == "~" || text.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            return quenlatch_protocol::fail(ProtocolError::unavailable("HOME is not set"));
        }
        return std::filesystem::path(home) / text.substr(text == "~" ? 1 : 2);
    }
    if (given.is_absolute()) return given;
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error) return quenlatch_protocol::fail(quenlatch_protocol::from_errno(error.value(), "current directory"));
    return current / given;
}

Result<quenlatch_daemon::SecretText> read_passphrase_line(int descriptor) {
    std::string line;
    // Room up front, so that growing never leaves a copy of the secret behind.
    line.reserve(1024);
    char byte = 0;
    while (true) {
        const ssize_t count = ::read(descriptor, &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            const int error = errno;
            quenlatch_crypto::wipe(line);
            return quenlatch_protocol::fail(quenlatch_protocol::from_errno(error, "standard input"));
        }
        if (count == 0 || byte == '\n') break;
        line.push_back(byte);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return quenlatch_daemon::SecretText(std::move(line));
}

}  // namespace olto_drive::cli
