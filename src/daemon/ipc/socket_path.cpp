#include "daemon/ipc/socket_path.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "daemon/errors.hpp"
#include "daemon/home.hpp"
#include "daemon/ipc/siphash.hpp"

namespace quenlatch_daemon::ipc {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSocketSubdirectory = ".local/state/quenlatch/run";

// The components of the path as a path hash feeds them, then the folded count
// of their lengths as 8 little-endian bytes, so that "/a//b/./c/" and "/a/b/c"
// hash alike.
std::uint64_t path_hash(std::string_view path) {
    std::string fed;
    fed.reserve(path.size() + 8);
    std::uint64_t counter = 0;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view component = path.substr(at, end - at);
        const bool dot_after_separator = component == "." && at > 0;
        if (!component.empty() && !dot_after_separator) {
            fed += component;
            counter = std::rotr(counter + component.size(), 2);
        }
        at = end + 1;
    }
    for (int i = 0; i < 8; ++i) fed += static_cast<char>((counter >> (8 * i)) & 0xff);
    return siphash13(fed);
}

std::string hex16(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    return out;
}

// The user's runtime directory, when it is one: an absolute path to a
// directory of this user's that no one else may enter.
std::optional<fs::path> runtime_directory() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || *value != '/') return std::nullopt;
    struct stat status {};
    if (::stat(value, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 077) != 0)
        return std::nullopt;
    return fs::path(value);
}

fs::path temporary_directory() { return fs::path("/tmp/olto-drive-" + std::to_string(::getuid())); }

// The short directory: under the runtime directory, where no other user can
// have made it first; else in the shared temporary directory.
fs::path fallback_directory() {
    if (auto runtime = runtime_directory()) return *runtime / "olto-drive";
    return temporary_directory();
}

}  // namespace

std::string socket_name(const fs::path& workspace) {
    const std::string_view path = workspace.native();
    const std::string digits = hex16(path_hash(path)) + hex16(path.size());
    return "ql-" + digits.substr(0, 20) + ".sock";
}

fs::path socket_directory(const fs::path* home) {
    // Without a home the short fallback is used rather than the temporary
    // directory itself, whose mode the daemon must not narrow to 0700.
    if (home == nullptr) return fallback_directory();
    return *home / kSocketSubdirectory;
}

fs::path socket_path(const fs::path& workspace) {
    const std::optional<fs::path> home = home_directory();
    const std::string name = socket_name(workspace);
    fs::path path = socket_directory(home ? &*home : nullptr) / name;
    if (path.native().size() >= kFallbackFromBytes) path = fallback_directory() / name;
    // A runtime directory with a long name of its own.
    if (path.native().size() >= kFallbackFromBytes)
        path = temporary_directory() / name;
    return path;
}

Result<void> prepare_socket_directory(const fs::path& socket) {
    const fs::path directory = socket.parent_path();
    std::error_code error;
    fs::create_directories(directory.parent_path(), error);
    if (error) return fail(io_error(error));
    // Made here with exactly 0700 whatever the umask; one found in place is
    // taken only as it stands, never repaired.
    if (::mkdir(directory.c_str(), 0700) == 0) {
        if (::chmod(directory.c_str(), 0700) != 0) return fail(errno_error(errno));
    } else if (errno != EEXIST) {
        return fail(errno_error(errno));
    }
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) return fail(errno_error(errno));
    const std::string shown = directory.string();
    if (S_ISLNK(status.st_mode))
        return fail(ProtocolError::unavailable("socket directory " + shown + " is a symbolic link"));
    if (!S_ISDIR(status.st_mode)) return fail(errno_error(ENOTDIR));
    if (status.st_uid != ::getuid())
        return fail(ProtocolError::unavailable("socket directory " + shown + " belongs to another user"));
    if ((status.st_mode & 07777) != 0700)
        return fail(ProtocolError::unavailable("socket directory " + shown + " must have mode 0700"));
    return {};
}

}  // namespace quenlatch_daemon::ipc
