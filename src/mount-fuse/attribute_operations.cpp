// Attributes: getattr, setattr, readlink and statfs.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "mount-fuse/folder_calls.hpp"
#include "mount-fuse/operation_groups.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

void reply_attributes(fuse_req_t req, const Inode& inode) {
    const auto st = attributes_of(inode.fd.get());
    if (st)
        ::fuse_reply_attr(req, &*st, folder_of(req).cache_seconds);
    else
        ::fuse_reply_err(req, st.error());
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) { reply_attributes(req, inode_of(req, ino)); }

timespec time_to_set(int to_set, int now_flag, int set_flag, const timespec& given) {
    if ((to_set & now_flag) != 0) return {0, UTIME_NOW};
    if ((to_set & set_flag) != 0) return given;
    return {0, UTIME_OMIT};
}

// Each change in turn, on the open file when the kernel names one; the
// first failure ends it.
int apply(const Inode& inode, const struct stat& wanted, int to_set, const fuse_file_info* fi) {
    const int open_fd = fi != nullptr ? static_cast<int>(fi->fh) : -1;
    const ProcPath path(inode.fd.get());
    if ((to_set & FUSE_SET_ATTR_MODE) != 0) {
        const int done = open_fd >= 0 ? ::fchmod(open_fd, wanted.st_mode) : ::chmod(path.text, wanted.st_mode);
        if (done != 0) return errno;
    }
    if ((to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
        const uid_t uid = (to_set & FUSE_SET_ATTR_UID) != 0 ? wanted.st_uid : static_cast<uid_t>(-1);
        const gid_t gid = (to_set & FUSE_SET_ATTR_GID) != 0 ? wanted.st_gid : static_cast<gid_t>(-1);
        if (::fchownat(inode.fd.get(), "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
        const int done = open_fd >= 0 ? ::ftruncate(open_fd, wanted.st_size) : ::truncate(path.text, wanted.st_size);
        if (done != 0) return errno;
    }
    if ((to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) != 0) {
        const timespec times[2] = {
            time_to_set(to_set, FUSE_SET_ATTR_ATIME_NOW, FUSE_SET_ATTR_ATIME, wanted.st_atim),
            time_to_set(to_set, FUSE_SET_ATTR_MTIME_NOW, FUSE_SET_ATTR_MTIME, wanted.st_mtim),
        };
        const int done = open_fd >= 0 ? ::futimens(open_fd, times)
                                      : ::utimensat(inode.fd.get(), "", times, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
        if (done != 0) return errno;
    }
    return 0;
}

void setattr(fuse_req_t req, fuse_ino_t ino, struct stat* wanted, int to_set, fuse_file_info* fi) {
    const Inode& inode = inode_of(req, ino);
    if (const int error = apply(inode, *wanted, to_set, fi); error != 0) {
        ::fuse_reply_err(req, error);
        return;
    }
    reply_attributes(req, inode);
}

void readlink(fuse_req_t req, fuse_ino_t ino) {
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlinkat(inode_of(req, ino).fd.get(), "", target, sizeof target);
    if (length < 0) {
        ::fuse_reply_err(req, errno);
        return;
    }
    if (static_cast<size_t>(length) == sizeof target) {
        ::fuse_reply_err(req, ENAMETOOLONG);
        return;
    }
    target[length] = '\0';
    ::fuse_reply_readlink(req, target);
}

void statfs(fuse_req_t req, fuse_ino_t ino) {
    struct statvfs st {};
    if (::fstatvfs(inode_of(req, ino).fd.get(), &st) != 0) {
        ::fuse_reply_err(req, errno);
        return;
    }
    ::fuse_reply_statfs(req, &st);
}

}  // namespace

void add_attribute_operations(fuse_lowlevel_ops& operations) {
    operations.getattr = getattr;
    operations.setattr = setattr;
    operations.readlink = readlink;
    operations.statfs = statfs;
}

}  // namespace quenlatch_daemon::mount_helper
