/*
 * Translates between the attribute structures of NFSv3 and those of stat and FUSE. Replies go
 * through to_stat; a setattr goes through to_sattr, whose changes start from no_changes so that a
 * field not asked for stays untouched. changes_nothing compares the same request with attributes
 * already held, so a caller can tell whether sending it would alter them. The functions keep no
 * state, and as_fh lends out its argument's memory.
 */
#include "mount-fuse/nfs_attributes.hpp"

#include <sys/sysmacros.h>

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

// Regular files, and any type not listed, take the default.
mode_t type_bits(ftype3 type) {
    switch (type) {
    case NF3DIR: return S_IFDIR;
    case NF3LNK: return S_IFLNK;
    case NF3BLK: return S_IFBLK;
    case NF3CHR: return S_IFCHR;
    case NF3SOCK: return S_IFSOCK;
    case NF3FIFO: return S_IFIFO;
    default: return S_IFREG;
    }
}

timespec to_timespec(const nfstime3& time) { return {time.seconds, static_cast<long>(time.nseconds)}; }

nfstime3 to_nfstime(const timespec& time) {
    return {static_cast<u_int>(time.tv_sec), static_cast<u_int>(time.tv_nsec)};
}

constexpr blksize_t kBlockSize = 4096;

}  // namespace

struct stat to_stat(const fattr3& attributes) {
    struct stat st {};
    st.st_ino = attributes.fileid;
    // NFSv3 carries the file type apart from the permission bits, while st_mode holds both: a
    // directory with 0755 becomes 040755.
    st.st_mode = type_bits(attributes.type) | (attributes.mode & 07777);
    st.st_nlink = attributes.nlink;
    st.st_uid = attributes.uid;
    st.st_gid = attributes.gid;
    st.st_rdev = makedev(attributes.rdev.specdata1, attributes.rdev.specdata2);
    st.st_size = static_cast<off_t>(attributes.size);
    st.st_blksize = kBlockSize;
    // st_blocks counts units of 512 bytes whatever st_blksize says, rounded up here: 1 used byte
    // gives 1 block, 4096 give 8.
    st.st_blocks = static_cast<blkcnt_t>((attributes.used + 511) / 512);
    st.st_atim = to_timespec(attributes.atime);
    st.st_mtim = to_timespec(attributes.mtime);
    st.st_ctim = to_timespec(attributes.ctime);
    return st;
}

// Zeroing leaves mode, owner, group and size unset; the two times have a three-way choice instead
// of a flag, so theirs is spelled out.
sattr3 no_changes() {
    sattr3 changes{};
    changes.atime.set_it = DONT_CHANGE;
    changes.mtime.set_it = DONT_CHANGE;
    return changes;
}

sattr3 mode_only(mode_t mode) {
    sattr3 changes = no_changes();
    changes.mode.set_it = 1;
    changes.mode.set_mode3_u.mode = mode & 07777;
    return changes;
}

sattr3 to_sattr(const struct stat& wanted, int to_set) {
    sattr3 changes = no_changes();
    // This replaces the whole structure, so it has to come before the other fields are filled in.
    if ((to_set & FUSE_SET_ATTR_MODE) != 0) changes = mode_only(wanted.st_mode);
    if ((to_set & FUSE_SET_ATTR_UID) != 0) {
        changes.uid.set_it = 1;
        changes.uid.set_uid3_u.uid = wanted.st_uid;
    }
    if ((to_set & FUSE_SET_ATTR_GID) != 0) {
        changes.gid.set_it = 1;
        changes.gid.set_gid3_u.gid = wanted.st_gid;
    }
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
        changes.size.set_it = 1;
        changes.size.set_size3_u.size = static_cast<size3>(wanted.st_size);
    }
    // The NOW bit is tested first, so when both bits are set the server's clock is used and the
    // time in `wanted` is ignored. The modification time below follows the same rule.
    if ((to_set & FUSE_SET_ATTR_ATIME_NOW) != 0) {
        changes.atime.set_it = SET_TO_SERVER_TIME;
    } else if ((to_set & FUSE_SET_ATTR_ATIME) != 0) {
        changes.atime.set_it = SET_TO_CLIENT_TIME;
        changes.atime.set_atime_u.atime = to_nfstime(wanted.st_atim);
    }
    if ((to_set & FUSE_SET_ATTR_MTIME_NOW) != 0) {
        changes.mtime.set_it = SET_TO_SERVER_TIME;
    } else if ((to_set & FUSE_SET_ATTR_MTIME) != 0) {
        changes.mtime.set_it = SET_TO_CLIENT_TIME;
        changes.mtime.set_mtime_u.mtime = to_nfstime(wanted.st_mtim);
    }
    return changes;
}

bool changes_nothing(const struct stat& wanted, int to_set, const fattr3& current) {
    constexpr int kComparable =
        FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID | FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME;
    // A bit outside the comparable ones, such as the size or a NOW time, makes the answer false,
    // and so does an empty request.
    if (to_set == 0 || (to_set & ~kComparable) != 0) return false;
    const auto same_time = [](const timespec& time, const nfstime3& held) {
        return time.tv_sec == static_cast<time_t>(held.seconds) && time.tv_nsec == static_cast<long>(held.nseconds);
    };
    // A field whose bit is absent counts as equal, so one requested difference is enough for
    // false.
    return ((to_set & FUSE_SET_ATTR_MODE) == 0 || (wanted.st_mode & 07777) == (current.mode & 07777)) &&
           ((to_set & FUSE_SET_ATTR_UID) == 0 || wanted.st_uid == current.uid) &&
           ((to_set & FUSE_SET_ATTR_GID) == 0 || wanted.st_gid == current.gid) &&
           ((to_set & FUSE_SET_ATTR_ATIME) == 0 || same_time(wanted.st_atim, current.atime)) &&
           ((to_set & FUSE_SET_ATTR_MTIME) == 0 || same_time(wanted.st_mtim, current.mtime));
}

// Nothing is copied: the handle points into the string's buffer, so the string must not be changed
// while the handle is in use.
nfs_fh3 as_fh(std::string& bytes) {
    nfs_fh3 handle{};
    handle.data.data_len = static_cast<u_int>(bytes.size());
    handle.data.data_val = bytes.data();
    return handle;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
