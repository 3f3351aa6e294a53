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

void reply_attributes(fuse_req_t req, int path_fd) {
    const auto st = attributes_of(path_fd);
    // The last argument is how long, in seconds, the kernel may keep these attributes before
    // asking again.
    if (st)
        ::fuse_reply_attr(req, &*st, folder_of(req).cache_seconds);
    else
        ::fuse_reply_err(req, st.error());
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (const auto path_fd = path_or_reply(req, ino)) reply_attributes(req, (*path_fd)->get());
}

// The "now" flag wins over a given time, and a time with neither flag is left alone. With just
// FUSE_SET_ATTR_MTIME set, the access time becomes UTIME_OMIT and the modification time the given
// one.
timespec time_to_set(int to_set, int now_flag, int set_flag, const timespec& given) {
    if ((to_set & now_flag) != 0) return {0, UTIME_NOW};
    if ((to_set & set_flag) != 0) return given;
    return {0, UTIME_OMIT};
}

// Each change in turn, on the open file when the kernel names one; the
// first failure ends it.
int apply(int path_fd, const struct stat& wanted, int to_set, const fuse_file_info* fi) {
    // -1 stands for no open file and selects the calls that go by path_fd or its path. Ownership
    // goes by path_fd in both cases.
    const int open_fd = fi != nullptr ? static_cast<int>(fi->fh) : -1;
    const ProcPath path(path_fd);
    if ((to_set & FUSE_SET_ATTR_MODE) != 0) {
        const int done = open_fd >= 0 ? ::fchmod(open_fd, wanted.st_mode) : ::chmod(path.text, wanted.st_mode);
        if (done != 0) return errno;
    }
    if ((to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
        // An id of -1 tells the system to leave it as it is, so a change of group alone passes -1
        // for the user.
        const uid_t uid = (to_set & FUSE_SET_ATTR_UID) != 0 ? wanted.st_uid : static_cast<uid_t>(-1);
        const gid_t gid = (to_set & FUSE_SET_ATTR_GID) != 0 ? wanted.st_gid : static_cast<gid_t>(-1);
        if (::fchownat(path_fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
        const int done = open_fd >= 0 ? ::ftruncate(open_fd, wanted.st_size) : ::truncate(path.text, wanted.st_size);
        if (done != 0) return errno;
    }
    // Times come after the size, because truncating a file updates its modification time and would
    // overwrite the one asked for here.
    if ((to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) != 0) {
        const timespec times[2] = {
            time_to_set(to_set, FUSE_SET_ATTR_ATIME_NOW, FUSE_SET_ATTR_ATIME, wanted.st_atim),
            time_to_set(to_set, FUSE_SET_ATTR_MTIME_NOW, FUSE_SET_ATTR_MTIME, wanted.st_mtim),
        };
        const int done = open_fd >= 0 ? ::futimens(open_fd, times)
                                      : ::utimensat(path_fd, "", times, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
        if (done != 0) return errno;
    }
    return 0;
}

void setattr(fuse_req_t req, fuse_ino_t ino, struct stat* wanted, int to_set, fuse_file_info* fi) {
    const auto path_fd = path_or_reply(req, ino);
    // Nothing is sent here for an empty result: path_or_reply is relied on to have answered the
    // request.
    if (!path_fd) return;
    // Changes made before the failing one stay: if the mode is set and the ownership then refused,
    // the caller gets the error but the new mode remains.
    if (const int error = apply((*path_fd)->get(), *wanted, to_set, fi); error != 0) {
        ::fuse_reply_err(req, error);
        return;
    }
    // Read afresh after the changes, so the kernel receives what the file system actually stored.
    reply_attributes(req, (*path_fd)->get());
}

void readlink(fuse_req_t req, fuse_ino_t ino) {
    const auto path_fd = path_or_reply(req, ino);
    if (!path_fd) return;
    char target[PATH_MAX + 1];
    // The empty name reads the link that path_fd itself refers to. readlinkat adds no terminator
    // and cuts a long target without an error.
    const ssize_t length = ::readlinkat((*path_fd)->get(), "", target, sizeof target);
    if (length < 0) {
        ::fuse_reply_err(req, errno);
        return;
    }
    // A full buffer may hold a cut target and has no room for the terminator. With a PATH_MAX of
    // 4096, a length of 4096 still fits and 4097 is refused.
    if (static_cast<size_t>(length) == sizeof target) {
        ::fuse_reply_err(req, ENAMETOOLONG);
        return;
    }
    target[length] = '\0';
    ::fuse_reply_readlink(req, target);
}

void statfs(fuse_req_t req, fuse_ino_t ino) {
    const auto path_fd = path_or_reply(req, ino);
    if (!path_fd) return;
    struct statvfs st {};
    if (::fstatvfs((*path_fd)->get(), &st) != 0) {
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
