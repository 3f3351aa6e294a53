/*
 * Reads object metadata through statx and derives from it the file ids and attributes that clients
 * see. lstat_path and stat_fd differ only in how they name the object; both hand their result to
 * from_statx, which either fills a Metadata or translates errno. synthesize_attributes then builds
 * the reply from that Metadata without another system call.
 */
#include "nfs-passthrough/metadata.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quenlatch_nfs::passthrough {

namespace {

// Each step can be undone modulo 2^64 (the multipliers are odd), so different inputs give
// different outputs. On one device, therefore, two inode numbers never get the same file id.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the low 32 bits of the seconds, so a time of -1 becomes 4294967295.
nfstime3 time_of(const statx_timestamp& time) {
    return {static_cast<std::uint32_t>(time.tv_sec), time.tv_nsec};
}

// Must be called directly after statx, because it reads errno when the result is not 0.
NfsResult<Metadata> from_statx(int result, const struct statx& st) {
    if (result != 0) return nfs_fail(map_errno(errno));
    Metadata meta;
    meta.mode = st.stx_mode;
    meta.uid = st.stx_uid;
    meta.gid = st.stx_gid;
    meta.nlink = st.stx_nlink;
    meta.size = st.stx_size;
    meta.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    meta.ino = st.stx_ino;
    meta.atime = time_of(st.stx_atime);
    meta.mtime = time_of(st.stx_mtime);
    meta.ctime = time_of(st.stx_ctime);
    // The mask tells whether the file system supplied a birth time; without one both fields stay
    // 0.
    if (st.stx_mask & STATX_BTIME) {
        meta.birth_seconds = st.stx_btime.tv_sec;
        meta.birth_nanoseconds = st.stx_btime.tv_nsec;
    }
    return meta;
}

constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

bool Metadata::is_directory() const { return S_ISDIR(mode); }
bool Metadata::is_regular() const { return S_ISREG(mode); }
bool Metadata::is_symlink() const { return S_ISLNK(mode); }

std::uint64_t file_id(std::uint64_t dev, std::uint64_t ino) {
    // Only the low 32 bits of the device number count, and bit 31 is copied upwards: 0x801 stays
    // 0x801, while 0x80000001 becomes 0xFFFFFFFF80000001. Changing this would change the ids
    // clients already hold.
    const auto device = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(dev)));
    return mix(mix(ino) ^ device);
}

NfsResult<Metadata> lstat_path(const std::string& path) {
    // c_str() would end at the embedded null, and statx would describe a different, shorter path.
    if (path.find('\0') != std::string::npos) return nfs_fail(nfsstat3::NFS3ERR_IO);
    struct statx st{};
    const int result = ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &st);
    return from_statx(result, st);
}

NfsResult<Metadata> stat_fd(int fd) {
    struct statx st{};
    // Describes the open object itself, whatever its former path names by now.
    const int result = ::statx(fd, "", AT_EMPTY_PATH, kWanted, &st);
    return from_statx(result, st);
}

nfsstat3 map_errno(int error_number) {
    switch (error_number) {
    case ENOENT:
        return nfsstat3::NFS3ERR_NOENT;
    case EACCES:
    case EPERM:
        return nfsstat3::NFS3ERR_ACCES;
    case EEXIST:
        return nfsstat3::NFS3ERR_EXIST;
    case ENOTEMPTY:
        return nfsstat3::NFS3ERR_NOTEMPTY;
    case ENAMETOOLONG:
        return nfsstat3::NFS3ERR_NAMETOOLONG;
    default:
        return nfsstat3::NFS3ERR_IO;
    }
}

fattr3 synthesize_attributes(std::uint64_t id, const Metadata& meta) {
    fattr3 attributes;
    attributes.type = meta.is_symlink() ? ftype3::NF3LNK : meta.is_regular() ? ftype3::NF3REG : ftype3::NF3DIR;
    // A mode of 04555 is reported as 0755: the set-user-id bit goes and owner write is added.
    attributes.mode = visible_mode(meta.mode);
    // The count depends on the type alone; a file with three hard links still reports 1.
    attributes.nlink = attributes.type == ftype3::NF3DIR ? 2 : 1;
    attributes.uid = meta.uid;
    attributes.gid = meta.gid;
    attributes.size = meta.size;
    attributes.used = meta.size;
    attributes.fileid = id;
    attributes.atime = meta.atime;
    attributes.mtime = meta.mtime;
    attributes.ctime = meta.ctime;
    return attributes;
}

}  // namespace quenlatch_nfs::passthrough
