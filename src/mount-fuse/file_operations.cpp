// Open files: each open of the kernel is an open of the backing file, whose
// descriptor is the file handle. Reads and writes go to the backing file
// in the kernel where it passes them through (passthrough_files.hpp), else
// through that descriptor (by splice where the kernel offers it).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "mount-fuse/folder_calls.hpp"
#include "mount-fuse/kernel_init.hpp"
#include "mount-fuse/operation_groups.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

// A file handle: the descriptor, and whether the kernel passes the file's
// reads and writes through.
constexpr std::uint64_t kPassedThrough = 1ULL << 32;

int handle_of(const fuse_file_info* fi) { return static_cast<int>(fi->fh & 0xffffffffU); }

// Counts the open of `fd` and fills its file handle; the backing id to
// reply with. A file opened the plain way keeps its pages in the kernel from
// one open to the next: they go when its attributes, read again once older
// than the cache time, show another size or modification time
// (auto_inval_data), so that a change made beside the mount shows within
// that time.
std::int32_t attach(MountedFolder& folder, const Inode& inode, int fd, fuse_file_info* fi) {
    const std::int32_t backing_id = folder.files.attach(inode, fd);
    fi->fh = static_cast<std::uint64_t>(fd) | (backing_id != 0 ? kPassedThrough : 0);
    fi->keep_cache = backing_id == 0 && (fi->flags & O_DIRECT) == 0 ? 1 : 0;
    return backing_id;
}

void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    MountedFolder& folder = folder_of(req);
    const auto path_fd = path_or_reply(req, ino);
    if (!path_fd) return;
    const ProcPath path((*path_fd)->get());
    const int fd = folder.inodes.open_with_room([&] { return ::open(path.text, (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC); });
    if (fd < 0) {
        ::fuse_reply_err(req, errno);
        return;
    }
    folder.inodes.opened(ino, *path_fd);
    reply_open(req, fi, attach(folder, folder.inodes.at(ino), fd, fi));
}

void create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
    MountedFolder& folder = folder_of(req);
    const auto dir = path_or_reply(req, parent);
    if (!dir) return;
    const int dir_fd = (*dir)->get();
    const int flags = ((fi->flags | O_CREAT) & ~O_NOFOLLOW) | O_CLOEXEC;
    // Made here only when the name was free (the kernel asks to create a
    // name it saw missing; one made beside the mount meanwhile is opened).
    int fd = folder.inodes.open_with_room([&] { return ::openat(dir_fd, name, flags | O_EXCL, mode); });
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST && (flags & O_EXCL) == 0)
        fd = folder.inodes.open_with_room([&] { return ::openat(dir_fd, name, flags, mode); });
    if (fd < 0) {
        ::fuse_reply_err(req, errno);
        return;
    }
    const auto entry = look_up(folder, parent, dir_fd, name);
    std::expected<PathHandle, int> path_fd = std::unexpected(entry ? 0 : entry.error());
    if (entry) path_fd = folder.inodes.path_of(entry->ino);
    if (!path_fd) {
        // A create that fails makes no file.
        if (entry) folder.inodes.forget(entry->ino, 1);
        if (made) unmake(dir_fd, name);
        ::close(fd);
        ::fuse_reply_err(req, path_fd.error());
        return;
    }
    folder.inodes.opened(entry->ino, std::move(*path_fd));
    reply_create(req, &*entry, fi, attach(folder, folder.inodes.at(entry->ino), fd, fi));
}

void release(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    MountedFolder& folder = folder_of(req);
    folder.files.detach(folder.inodes.at(ino), (fi->fh & kPassedThrough) != 0);
    ::close(handle_of(fi));
    folder.inodes.closed(ino);
    ::fuse_reply_err(req, 0);
}

void read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    fuse_bufvec from = FUSE_BUFVEC_INIT(size);
    from.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    from.buf[0].fd = handle_of(fi);
    from.buf[0].pos = offset;
    ::fuse_reply_data(req, &from, FUSE_BUF_SPLICE_MOVE);
}

void write_buf(fuse_req_t req, fuse_ino_t, fuse_bufvec* data, off_t offset, fuse_file_info* fi) {
    fuse_bufvec to = FUSE_BUFVEC_INIT(::fuse_buf_size(data));
    to.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    to.buf[0].fd = handle_of(fi);
    to.buf[0].pos = offset;
    const ssize_t written = ::fuse_buf_copy(&to, data, static_cast<fuse_buf_copy_flags>(0));
    if (written < 0)
        ::fuse_reply_err(req, static_cast<int>(-written));
    else
        ::fuse_reply_write(req, static_cast<size_t>(written));
}

void fsync(fuse_req_t req, fuse_ino_t, int data_only, fuse_file_info* fi) {
    const int fd = handle_of(fi);
    ::fuse_reply_err(req, error_of(data_only != 0 ? ::fdatasync(fd) : ::fsync(fd)));
}

void fallocate(fuse_req_t req, fuse_ino_t, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    ::fuse_reply_err(req, error_of(::fallocate(handle_of(fi), mode, offset, length)));
}

// Within the mount the copy stays in the backing file system, which may
// share the blocks instead of moving the bytes.
void copy_file_range(fuse_req_t req, fuse_ino_t, off_t offset_in, fuse_file_info* fi_in, fuse_ino_t,
                     off_t offset_out, fuse_file_info* fi_out, size_t length, int flags) {
    loff_t in = offset_in;
    loff_t out = offset_out;
    const ssize_t copied = ::copy_file_range(handle_of(fi_in), &in, handle_of(fi_out), &out, length,
                                             static_cast<unsigned>(flags));
    if (copied < 0)
        ::fuse_reply_err(req, errno);
    else
        ::fuse_reply_write(req, static_cast<size_t>(copied));
}

void lseek(fuse_req_t req, fuse_ino_t, off_t offset, int whence, fuse_file_info* fi) {
    const off_t at = ::lseek(handle_of(fi), offset, whence);
    if (at < 0)
        ::fuse_reply_err(req, errno);
    else
        ::fuse_reply_lseek(req, at);
}

}  // namespace

// No flush: answered "not implemented", the kernel stops sending one at
// every close; a local file system reports nothing there.
void add_file_operations(fuse_lowlevel_ops& operations) {
    operations.open = open;
    operations.create = create;
    operations.release = release;
    operations.read = read;
    operations.write_buf = write_buf;
    operations.fsync = fsync;
    operations.fallocate = fallocate;
    operations.copy_file_range = copy_file_range;
    operations.lseek = lseek;
}

}  // namespace quenlatch_daemon::mount_helper
