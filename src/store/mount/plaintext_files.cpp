/*
 * Reads and changes entries of a folder that other programs may be writing to at the same moment.
 * Callers walk to a parent directory with parent_of and then act on its descriptor and a leaf
 * name, so that renaming a directory above cannot redirect the operation. New bytes go into a
 * temporary file beside the target and are renamed into place when complete. Replacing and
 * removing read the file first, let the caller judge its bytes, compare its state before and after
 * the rename, and return false when it changed, putting the newer file back.
 */
#include "store/mount/plaintext_files.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "store/sqlite/ids.hpp"

namespace quenlatch_store::mount {

namespace fs = std::filesystem;
using quenlatch_platform::errno_error;
using quenlatch_protocol::fail;

namespace {

// A view need not end in a NUL, which the system calls require, so the name is copied.
std::string name_text(std::string_view name) { return std::string(name); }

// The same file, untouched: one inode with the size and times it had.
bool same_state(const struct stat& a, const struct stat& b) {
    // The change time catches a write whose modification time was set back afterwards, since
    // programs cannot set the change time directly.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Names that begin with "._" are never published nor watched, so a
// temporary file never becomes a revision of its own, and writing one
// wakes no watcher of the folder.
Result<std::string> temporary_name() {
    QL_TRY(const std::string id, sqlite::random_uuid());
    return "._olto-drive-" + id;
}

// A new file under a fresh temporary name, filled by `fill`, with exactly
// `mode`, or without one with the process's default permissions.
Result<std::string> write_temporary(int directory, const FillFile& fill, std::optional<std::uint32_t> mode) {
    QL_TRY(std::string name, temporary_name());
    // With a mode given, the file stays private to its owner while it is being filled. Without
    // one, 0666 is narrowed by the process's umask.
    const mode_t created = mode ? 0600 : 0666;
    FileDescriptor file(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created));
    if (!file.valid()) return fail(errno_error(errno));
    auto written = fill(file.get());
    // Set after the bytes are in, and through fchmod because the umask does not apply to it. The
    // mask drops the file type: 0100644 becomes 0644.
    if (written && mode && ::fchmod(file.get(), *mode & 07777) != 0) written = fail(errno_error(errno));
    // Closing is checked because some file systems report a failed write only then.
    if (written && !file.close()) written = fail(errno_error(errno));
    // A caller gets a name only for a complete file, and from then on has to rename or unlink it.
    if (!written) {
        ::unlinkat(directory, name.c_str(), 0);
        return fail(written.error());
    }
    return name;
}

// The regular file at `name`, open for reading, with its status and bytes;
// none when something else (or nothing) is there.
struct HeldFile {
    // Kept open so that the same inode can be examined after a rename has moved it to another
    // name.
    FileDescriptor file;
    struct stat status {};
    std::string bytes;
};

Result<std::optional<HeldFile>> hold_file(int directory, std::string_view name) {
    HeldFile held;
    // O_NOFOLLOW makes a link fail with ELOOP, which counts as no regular file. O_NONBLOCK keeps a
    // pipe from blocking the open before its type is known.
    held.file = FileDescriptor(::openat(directory, name_text(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!held.file.valid()) {
        if (errno == ENOENT || errno == ELOOP) return std::nullopt;
        return fail(errno_error(errno));
    }
    // Taken before the bytes are read, so that a write during the read shows up as a difference
    // from this status.
    if (::fstat(held.file.get(), &held.status) != 0) return fail(errno_error(errno));
    if (!S_ISREG(held.status.st_mode)) return std::nullopt;
    QL_TRY(held.bytes, quenlatch_platform::read_all(held.file.get()));
    return held;
}

// Whether the held file is still what was read, both by its descriptor and at its name.
bool unchanged(int directory, std::string_view name, const HeldFile& held) {
    struct stat now {};
    // The descriptor shows a write into the file that was read; the name shows another file put in
    // its place, as by an editor that saves through a rename.
    if (::fstat(held.file.get(), &now) != 0 || !same_state(now, held.status)) return false;
    return ::fstatat(directory, name_text(name).c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_state(now, held.status);
}

// After a rename, which moves the change time: no write since the read.
bool still_as_read(const HeldFile& held) {
    struct stat now {};
    return ::fstat(held.file.get(), &now) == 0 && now.st_size == held.status.st_size &&
           now.st_mtim.tv_sec == held.status.st_mtim.tv_sec && now.st_mtim.tv_nsec == held.status.st_mtim.tv_nsec;
}

}  // namespace

Result<PlaintextDirectory> PlaintextDirectory::open(const fs::path& root) {
    // A link at the root itself is followed, while parent_of refuses links in the components below
    // it.
    FileDescriptor file(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file.valid()) return fail(errno_error(errno));
    return PlaintextDirectory(std::move(file));
}

Result<std::optional<FileDescriptor>> PlaintextDirectory::parent_of(std::string_view path, bool create) const {
    // A duplicate, so that the caller owns what it gets and closing it leaves the root open. A
    // path without a slash returns this duplicate.
    FileDescriptor current(::dup(root_.get()));
    if (!current.valid()) return fail(errno_error(errno));
    for (;;) {
        // For "a/b/c.txt" this opens "a", then "b" inside it, and returns "b"; the leaf "c.txt" is
        // never looked at.
        const std::size_t slash = path.find('/');
        if (slash == std::string_view::npos) return std::optional<FileDescriptor>(std::move(current));
        const std::string component(path.substr(0, slash));
        path.remove_prefix(slash + 1);
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), component.c_str(), kFlags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means that someone else made the entry first. The open that follows uses the
            // same flags, so a link or a file there is still refused.
            if (::mkdirat(current.get(), component.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno_error(errno));
            next = ::openat(current.get(), component.c_str(), kFlags);
        }
        if (next < 0) {
            // A missing component, a link or a non-directory on the way means that there is no
            // parent, not that the call failed.
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return std::nullopt;
            return fail(errno_error(errno));
        }
        current = FileDescriptor(next);
    }
}

std::string_view leaf_name(std::string_view path) {
    // Gives "b.txt" for "a/b.txt", the whole path when it has no slash, and an empty name after a
    // trailing slash.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Result<std::optional<struct stat>> status_at(int directory, std::string_view name) {
    struct stat status {};
    // The status is that of a link itself, not of its target.
    if (::fstatat(directory, name_text(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return status;
    if (errno == ENOENT) return std::nullopt;
    return fail(errno_error(errno));
}

Result<std::optional<FoundEntry>> read_entry_at(int directory, std::string_view name) {
    QL_TRY(const auto status, status_at(directory, name));
    if (!status) return std::nullopt;
    // For anything but a regular file or a link, such as a directory, the content stays empty.
    FoundEntry found{*status, {}};
    if (S_ISREG(status->st_mode)) {
        QL_TRY(auto held, hold_file(directory, name));
        if (!held) return std::nullopt;  // gone or replaced meanwhile
        // Taken from the opened file, so that status and content describe the same inode even if
        // the name changed hands after the first look.
        found.status = held->status;
        found.content = std::move(held->bytes);
    } else if (S_ISLNK(status->st_mode)) {
        std::string text(4096, '\0');
        const ssize_t length = ::readlinkat(directory, name_text(name).c_str(), text.data(), text.size());
        if (length < 0) return fail(errno_error(errno));
        // readlinkat writes no terminator; its return value is the length.
        text.resize(static_cast<std::size_t>(length));
        found.content = std::move(text);
    }
    return found;
}

Result<void> make_directory_at(int directory, std::string_view name) {
    // A name that is already taken counts as done, whatever kind of entry holds it.
    if (::mkdirat(directory, name_text(name).c_str(), 0777) != 0 && errno != EEXIST) return fail(errno_error(errno));
    return {};
}

FillFile filled_with(std::string_view bytes) {
    // Captures the view, not the bytes, so the buffer has to outlive the returned function.
    return [bytes](int file) { return quenlatch_platform::write_all(file, bytes); };
}

Result<bool> create_file_at(int directory, std::string_view name, std::string_view bytes, std::uint32_t mode) {
    return create_file_at(directory, name, filled_with(bytes), mode);
}

Result<bool> create_file_at(int directory, std::string_view name, const FillFile& fill, std::uint32_t mode) {
    QL_TRY(const std::string temporary, write_temporary(directory, fill, mode));
    // RENAME_NOREPLACE tests for the name and takes it in one step, so a file created meanwhile is
    // not overwritten; the result is then false.
    if (::renameat2(directory, temporary.c_str(), directory, name_text(name).c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Saved because the unlink may change errno.
    const int error = errno;
    ::unlinkat(directory, temporary.c_str(), 0);
    if (error == EEXIST) return false;
    return fail(errno_error(error));
}

Result<bool> replace_file_at(int directory, std::string_view name, const ContentCheck& check, std::string_view bytes) {
    QL_TRY(auto held, hold_file(directory, name));
    if (!held || !check(held->bytes)) return false;
    // The new file takes over the permission bits of the one it replaces.
    QL_TRY(const std::string temporary, write_temporary(directory, filled_with(bytes), held->status.st_mode & 07777));
    const std::string target = name_text(name);
    // Checked again because writing the temporary file takes time in which the target may have
    // been edited.
    if (!unchanged(directory, name, *held)) {
        ::unlinkat(directory, temporary.c_str(), 0);
        return false;
    }
    // An exchange, not a plain rename, keeps the old file reachable, so that it can still be
    // swapped back.
    if (::renameat2(directory, temporary.c_str(), directory, target.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        ::unlinkat(directory, temporary.c_str(), 0);
        return fail(errno_error(error));
    }
    // The old file now sits at the temporary name. A write that reached it
    // between the check and the swap is put back in place.
    if (!still_as_read(*held)) {
        ::renameat2(directory, temporary.c_str(), directory, target.c_str(), RENAME_EXCHANGE);
        ::unlinkat(directory, temporary.c_str(), 0);
        return false;
    }
    ::unlinkat(directory, temporary.c_str(), 0);
    return true;
}

Result<bool> remove_file_at(int directory, std::string_view name, const ContentCheck& check) {
    QL_TRY(auto held, hold_file(directory, name));
    if (!held || !check(held->bytes)) return false;
    // Moved aside first, so that an edit arriving meanwhile can be put back.
    QL_TRY(const std::string aside, temporary_name());
    const std::string target = name_text(name);
    if (!unchanged(directory, name, *held)) return false;
    // The file leaves its name before it is deleted, and the descriptor in `held` then tells
    // whether a last write reached it.
    if (::renameat(directory, target.c_str(), directory, aside.c_str()) != 0) {
        // Someone else removed it already, so the wanted result is there.
        if (errno == ENOENT) return true;
        return fail(errno_error(errno));
    }
    if (!still_as_read(*held)) {
        // Does not replace a file created at the name meanwhile; in that case the error is
        // returned and the edited file stays under its temporary name.
        if (::renameat2(directory, aside.c_str(), directory, target.c_str(), RENAME_NOREPLACE) != 0)
            return fail(errno_error(errno));
        return false;
    }
    if (::unlinkat(directory, aside.c_str(), 0) != 0) return fail(errno_error(errno));
    return true;
}

Result<void> remove_empty_directory_at(int directory, std::string_view name) {
    if (::unlinkat(directory, name_text(name).c_str(), AT_REMOVEDIR) == 0) return {};
    // A directory that still holds something is left alone without an error. Systems may report
    // that as either ENOTEMPTY or EEXIST.
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return {};
    return fail(errno_error(errno));
}

Result<void> create_symlink_at(int directory, std::string_view name, std::string_view target) {
    if (::symlinkat(std::string(target).c_str(), directory, name_text(name).c_str()) == 0 || errno == EEXIST) return {};
    return fail(errno_error(errno));
}

Result<void> remove_symlink_at(int directory, std::string_view name, std::string_view target) {
    const std::string link = name_text(name);
    std::string text(4096, '\0');
    const ssize_t length = ::readlinkat(directory, link.c_str(), text.data(), text.size());
    // Nothing at the name, or something that is not a link, leaves nothing to do.
    if (length < 0) return {};
    text.resize(static_cast<std::size_t>(length));
    // A link that points elsewhere by now is not the one to be removed, so it stays.
    if (text != target) return {};
    if (::unlinkat(directory, link.c_str(), 0) != 0 && errno != ENOENT) return fail(errno_error(errno));
    return {};
}

Result<void> replace_marker(const fs::path& path, std::string_view bytes) {
    // A bare file name has an empty parent, which open would refuse.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const FileDescriptor directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) return fail(errno_error(errno));
    const int at = directory.get();
    // Flushed before the rename, so that the name never holds a part of it.
    const FillFile flushed = [bytes](int file) -> Result<void> {
        QL_CHECK(quenlatch_platform::write_all(file, bytes));
        if (::fsync(file) != 0) return fail(errno_error(errno));
        return {};
    };
    QL_TRY(const std::string temporary, write_temporary(at, flushed, std::nullopt));
    // The temporary file lies in the same directory, so the rename is atomic and a reader finds
    // either the old marker or the new one. A link at the name is itself replaced, not its target.
    if (::renameat(at, temporary.c_str(), at, path.filename().c_str()) != 0) {
        const int error = errno;
        ::unlinkat(at, temporary.c_str(), 0);
        return fail(errno_error(error));
    }
    ::fsync(at);
    return {};
}

}  // namespace quenlatch_store::mount
