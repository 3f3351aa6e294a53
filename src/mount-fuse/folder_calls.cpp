#include "mount-fuse/folder_calls.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlatch_daemon::mount_helper {

using quenlatch_platform::FileDescriptor;

std::expected<struct stat, int> attributes_of(int path_fd) {
    struct stat st {};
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

std::expected<fuse_entry_param, int> look_up(MountedFolder& folder, const Inode& dir, const char* name) {
    struct stat st {};
    if (::fstatat(dir.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    // A file the kernel already holds needs no descriptor of its own.
    if (const auto known = folder.inodes.find(st)) return entry_of(folder, *known, st);
    FileDescriptor path_fd(::openat(dir.fd.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!path_fd.valid()) return std::unexpected(errno);
    // What the descriptor holds wins over what stood at the name a moment before.
    auto opened = attributes_of(path_fd.get());
    if (!opened) return std::unexpected(opened.error());
    const NodeId id = folder.inodes.remember(std::move(path_fd), *opened);
    return entry_of(folder, id, *opened);
}

void reply_looked_up(fuse_req_t req, const std::expected<fuse_entry_param, int>& entry) {
    if (entry) {
        ::fuse_reply_entry(req, &*entry);
    } else if (entry.error() == ENOENT) {
        fuse_entry_param missing{};
        missing.entry_timeout = folder_of(req).cache_seconds;
        ::fuse_reply_entry(req, &missing);
    } else {
        ::fuse_reply_err(req, entry.error());
    }
}

void unmake(const Inode& dir, const char* name) {
    if (::unlinkat(dir.fd.get(), name, 0) != 0 && errno == EISDIR) ::unlinkat(dir.fd.get(), name, AT_REMOVEDIR);
}

void reply_made(fuse_req_t req, const Inode& dir, const char* name, int error) {
    if (error != 0) {
        ::fuse_reply_err(req, error);
        return;
    }
    const auto entry = look_up(folder_of(req), dir, name);
    if (entry) {
        ::fuse_reply_entry(req, &*entry);
        return;
    }
    unmake(dir, name);
    ::fuse_reply_err(req, entry.error());
}

}  // namespace quenlatch_daemon::mount_helper
