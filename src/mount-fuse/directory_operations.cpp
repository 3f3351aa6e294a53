// Directories: an open directory is a stream of the backing directory; its
// positions are the stream's own, so the kernel can come back to any of them.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "mount-fuse/folder_calls.hpp"
#include "mount-fuse/operation_groups.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

struct OpenDirectory {
    explicit OpenDirectory(DIR* stream) : stream(stream) {}
    ~OpenDirectory() { ::closedir(stream); }
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    DIR* const stream;
    // Where the stream stands, and an entry read there that did not fit the
    // kernel's last buffer.
    off_t offset = 0;
    dirent* pending = nullptr;
};

OpenDirectory& directory_of(const fuse_file_info* fi) {
    return *reinterpret_cast<OpenDirectory*>(static_cast<std::uintptr_t>(fi->fh));
}

bool is_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    const auto path_fd = path_or_reply(req, ino);
    if (!path_fd) return;
    const int fd = folder_of(req).inodes.open_with_room(
        [&] { return ::openat((*path_fd)->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        ::fuse_reply_err(req, errno);
        return;
    }
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        ::fuse_reply_err(req, error);
        return;
    }
    fi->fh = reinterpret_cast<std::uintptr_t>(new OpenDirectory(stream));
    ::fuse_reply_open(req, fi);
}

void releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete &directory_of(fi);
    ::fuse_reply_err(req, 0);
}

void fsyncdir(fuse_req_t req, fuse_ino_t, int data_only, fuse_file_info* fi) {
    const int fd = ::dirfd(directory_of(fi).stream);
    ::fuse_reply_err(req, error_of(data_only != 0 ? ::fdatasync(fd) : ::fsync(fd)));
}

// One entry into `room`: its size, larger than `room` when it did not fit;
// with `plus` it carries the file's node and attributes, which count as a
// lookup. An error when the file could not be looked up (ENOENT: it went
// meanwhile).
std::expected<size_t, int> add_entry(fuse_req_t req, NodeId dir, int dir_fd, const dirent& entry, char* at,
                                     size_t room, bool plus) {
    struct stat st {};
    st.st_ino = entry.d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry.d_type));
    if (!plus) return ::fuse_add_direntry(req, at, room, entry.d_name, &st, entry.d_off);
    const size_t needed = ::fuse_add_direntry_plus(req, nullptr, 0, entry.d_name, nullptr, 0);
    if (needed > room) return needed;
    fuse_entry_param found{};
    found.attr = st;
    if (!is_dot(entry.d_name)) {
        auto looked_up = look_up(folder_of(req), dir, dir_fd, entry.d_name);
        if (!looked_up) return std::unexpected(looked_up.error());
        found = *looked_up;
    }
    return ::fuse_add_direntry_plus(req, at, room, entry.d_name, &found, entry.d_off);
}

void list(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi, bool plus) {
    OpenDirectory& directory = directory_of(fi);
    if (offset != directory.offset) {
        ::seekdir(directory.stream, offset);
        directory.offset = offset;
        directory.pending = nullptr;
    }
    // Names are looked up in the open directory itself.
    const int dir_fd = ::dirfd(directory.stream);
    const std::unique_ptr<char[]> buffer(new char[size]);
    size_t used = 0;
    for (;;) {
        if (directory.pending == nullptr) {
            errno = 0;
            directory.pending = ::readdir(directory.stream);
            if (directory.pending == nullptr) {
                if (errno != 0 && used == 0) {
                    ::fuse_reply_err(req, errno);
                    return;
                }
                break;
            }
        }
        const auto added = add_entry(req, ino, dir_fd, *directory.pending, buffer.get() + used, size - used, plus);
        if (!added && added.error() != ENOENT) {
            if (used == 0) {
                ::fuse_reply_err(req, added.error());
                return;
            }
            break;
        }
        if (added && *added > size - used) break;
        if (added) used += *added;
        directory.offset = directory.pending->d_off;
        directory.pending = nullptr;
    }
    ::fuse_reply_buf(req, buffer.get(), used);
}

void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
    list(req, ino, size, offset, fi, false);
}

void readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
    list(req, ino, size, offset, fi, true);
}

}  // namespace

void add_directory_operations(fuse_lowlevel_ops& operations) {
    operations.opendir = opendir;
    operations.releasedir = releasedir;
    operations.fsyncdir = fsyncdir;
    operations.readdir = readdir;
    operations.readdirplus = readdirplus;
}

}  // namespace quenlatch_daemon::mount_helper
