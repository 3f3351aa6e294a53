/*
 * Gives the command arms their path handling, raw file reading and writing, and the records of a
 * commit. A workspace path goes through expand_home, then absolute, then link resolution, and
 * require_workspace can afterwards check that a database is there. System failures come back as
 * errors made from errno, and those of the core and store pass through shown for their display
 * text. The commit functions all draw on the same parsed arguments, with apply_commit_args filling
 * a request from actor and dependencies.
 */
#include "cli/run/helpers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "cli/run/context.hpp"
#include "core/path.hpp"
#include "store/sqlite/ids.hpp"

namespace olto_drive {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

ProtocolError system_error(int error_number) { return quenlatch_protocol::from_errno(error_number, ""); }

// Writes every byte, retrying interrupted writes.
Result<void> write_all(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // The system may take fewer bytes than offered. If 4 of 10 are taken, the next round
        // starts at offset 4 with 6 left.
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(system_error(errno));
        // No progress without an error would repeat forever, so it is reported as an input/output
        // error.
        if (count == 0) return fail(system_error(EIO));
        written += static_cast<std::size_t>(count);
    }
    return {};
}

}  // namespace

Descriptor::~Descriptor() {
    // A negative number stands for a failed open, which leaves nothing to close.
    if (fd_ >= 0) ::close(fd_);
}

// A count below the buffer's size means the file ended: 5 bytes read into a buffer of 8 give 5. A
// full buffer does not tell whether more follows. On an error the bytes read so far are not
// counted for the caller.
std::expected<std::size_t, int> read_fill(int fd, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t count = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(errno);
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

// Only a bare "~" or a leading "~/" is expanded. A text such as "~name" is an ordinary relative
// path.
Result<fs::path> expand_home(const fs::path& path) {
    const std::string& text = path.native();
    if (text == "~" || text.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home == nullptr) return fail(ProtocolError::invalid("HOME is not set"));
        const std::string rest = text.substr(text == "~" ? 1 : 2);
        // Joining an empty rest would add a trailing slash to the home directory.
        return rest.empty() ? fs::path(home) : fs::path(home) / rest;
    }
    // The qualified name is needed: the argument's type also brings std::filesystem::absolute into
    // the lookup, and the plain call would be ambiguous.
    return olto_drive::absolute(path);
}

Result<fs::path> resolve_workspace(const fs::path& given) {
    QL_TRY(const fs::path expanded, expand_home(given));
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(expanded, error);
    if (error) return fail(system_error(error.value()));
    // A trailing slash leaves an empty last component, so "/data/ws/" is cut to "/data/ws" and
    // both spellings agree. The root has no relative part and stays "/".
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

// Puts the current directory in front and does no more: ".." and links stay, and the path need not
// exist.
Result<fs::path> absolute(const fs::path& path) {
    if (!path.empty() && path.native().front() == '/') return path;
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error) return fail(system_error(error.value()));
    if (path.empty()) return current;
    return current / path;
}

// Any failure to look up the database file counts as no workspace. The file is not opened.
Result<void> require_workspace(const fs::path& directory) {
    struct stat status {};
    if (::stat((directory / "workspace.sqlite").c_str(), &status) != 0)
        return fail(ProtocolError::not_found("no workspace at " + directory.string()));
    return {};
}

std::optional<fs::path> dirs_config() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::nullopt;
    return fs::path(home) / ".config/olto-drive";
}

std::uint64_t chrono_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives 0, since a negative count would wrap to a huge unsigned
    // number.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Result<void> write_file(const fs::path& target, std::string_view bytes) {
    // The umask narrows the mode of a new file, 0666 under 022 giving 0644; an existing file keeps
    // the mode it has.
    const Descriptor file{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.get() < 0) return fail(system_error(errno));
    return write_all(file.get(), bytes);
}

quenlatch_protocol::Actor actor(const cli::CommitArgs& args) {
    return {args.actor.actor, args.actor.session, args.actor.task, args.actor.summary};
}

// The principal is the same name that actor puts in the request. Of the rights, only instruct
// depends on the command line.
quenlatch_protocol::Grant grant(const cli::CommitArgs& args) {
    return {.principal = args.actor.actor,
            .read = true,
            .write = true,
            .instruct = args.instruct,
            .resolve = true,
            .admin = false,
            .origin = "local-agent"};
}

void apply_commit_args(quenlatch_protocol::CommitRequest& request, const cli::CommitArgs& args) {
    // Without an id in the arguments the request keeps the one it came with.
    if (args.operation_id) request.operation_id = *args.operation_id;
    request.actor = actor(args);
    request.mode = args.exact_head ? quenlatch_protocol::CommitMode::ExactHead
                                   : quenlatch_protocol::CommitMode::CheckTouched;
    // Callers that must refuse a malformed dependency call `dependencies` first.
    auto conditions = dependencies(args.dependencies);
    request.read_dependencies = conditions ? std::move(*conditions) : std::vector<quenlatch_protocol::Condition>{};
}

// Splits at the first "=", so "a=b=c" means path "a" at version "b=c", and a path containing "="
// cannot be given. The word "absent" becomes a condition without a binding. The first malformed
// text fails the whole list.
Result<std::vector<quenlatch_protocol::Condition>> dependencies(const std::vector<std::string>& texts) {
    std::vector<quenlatch_protocol::Condition> conditions;
    conditions.reserve(texts.size());
    for (const std::string& text : texts) {
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            return fail(ProtocolError::invalid("dependency must be path=version or path=absent"));
        auto path = quenlatch_core::path::canonical_path(std::string_view(text).substr(0, equals));
        if (!path) return fail(shown(path.error()));
        std::string value = text.substr(equals + 1);
        if (value == "absent")
            conditions.push_back({std::move(*path), std::nullopt});
        else
            conditions.push_back({std::move(*path), quenlatch_protocol::Binding{"", std::move(value)}});
    }
    return conditions;
}

Result<std::string> new_operation_id() {
    auto id = quenlatch_store::sqlite::random_uuid();
    if (!id) return fail(shown(id.error()));
    return id;
}

}  // namespace olto_drive
