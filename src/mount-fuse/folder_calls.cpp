/*
 * Turns nodes and names into descriptors and kernel entries, and sends the replies that follow
 * from them. A name is first matched against the inode table of the folder, and only an unknown
 * file is opened and remembered there. Calls that make a name end in reply_made, which looks the
 * name up and takes it away again if that fails. Errors travel as errno values until one reply
 * ends the request.
 */
#include "mount-fuse/folder_calls.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlatch_daemon::mount_helper {

using quenlatch_platform::FileDescriptor;

std::expected<struct stat, int> attributes_of(int path_fd) {
    struct stat st {};
    // AT_EMPTY_PATH aims the call at the descriptor itself, so a rename in the meantime cannot
    // lead it to another file.
    if (::fstatat(path_fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    return st;
}

namespace {

fuse_entry_param entry_of(const MountedFolder& folder, NodeId id, const struct stat& st) {
    fuse_entry_param entry{};
    entry.ino = id;
    entry.attr = st;
    entry.attr_timeout = folder.cache_seconds;
    entry.entry_timeout = folder.cache_seconds;
    return entry;
}

}  // namespace

std::optional<PathHandle> path_or_reply(fuse_req_t req, fuse_ino_t ino) {
    auto found = folder_of(req).inodes.path_of(ino);
    if (found) return std::move(*found);
    ::fuse_reply_err(req, found.error());
    return std::nullopt;
}

std::expected<fuse_entry_param, int> look_up(MountedFolder& folder, NodeId dir, int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    // A file the kernel already holds needs no descriptor of its own.
    if (const auto known = folder.inodes.find(st, dir, name)) return entry_of(folder, *known, st);
    // O_PATH needs no read permission on the file, and with O_NOFOLLOW a symbolic link is held
    // itself instead of its target.
    FileDescriptor path_fd(
        folder.inodes.open_with_room([&] { return ::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    if (!path_fd.valid()) return std::unexpected(errno);
    // What the descriptor holds wins over what stood at the name a moment before.
    auto opened = attributes_of(path_fd.get());
    if (!opened) return std::unexpected(opened.error());
    const NodeId id = folder.inodes.remember(std::move(path_fd), *opened, dir, name);
    return entry_of(folder, id, *opened);
}

void reply_looked_up(fuse_req_t req, const std::expected<fuse_entry_param, int>& entry) {
    if (entry) {
        ::fuse_reply_entry(req, &*entry);
    } else if (entry.error() == ENOENT) {
        // An entry with node 0 tells the kernel that the name is missing and may be cached as
        // such; a plain ENOENT reply would not be cached.
        fuse_entry_param missing{};
        missing.entry_timeout = folder_of(req).cache_seconds;
        ::fuse_reply_entry(req, &missing);
    } else {
        ::fuse_reply_err(req, entry.error());
    }
}

void unmake(int dir_fd, const char* name) {
    // Linux answers EISDIR when a directory is unlinked as a file, and only then is the directory
    // removal tried.
    if (::unlinkat(dir_fd, name, 0) != 0 && errno == EISDIR) ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

void reply_made(fuse_req_t req, NodeId dir, int dir_fd, const char* name, int error) {
    if (error != 0) {
        ::fuse_reply_err(req, error);
        return;
    }
    const auto entry = look_up(folder_of(req), dir, dir_fd, name);
    if (entry) {
        ::fuse_reply_entry(req, &*entry);
        return;
    }
    // The error to reply is kept in `entry`, so whatever unmake does to errno cannot change it.
    unmake(dir_fd, name);
    ::fuse_reply_err(req, entry.error());
}

}  // namespace quenlatch_daemon::mount_helper
