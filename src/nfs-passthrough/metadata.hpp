#pragma once

// An object's metadata as the passthrough file system uses it, its file id,
// the attributes clients see, and the mapping of system errors.

#include <cstdint>
#include <string>

#include "nfs-server/file_system.hpp"

namespace quenlatch_nfs::passthrough {

struct Metadata {
    std::uint32_t mode = 0;  // type and permission bits
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t nlink = 0;
    std::uint64_t size = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    nfstime3 atime, mtime, ctime;
    // The birth time, when the file system keeps one: with the inode number it
    // tells a replaced object from the one a handle named, also when the
    // inode number is reused.
    std::int64_t birth_seconds = 0;
    std::uint32_t birth_nanoseconds = 0;

    bool is_directory() const;
    bool is_regular() const;
    bool is_symlink() const;
};

// SplitMix64 of the inode mixed with the sign-extended 32-bit device number.
std::uint64_t file_id(std::uint64_t dev, std::uint64_t ino);
inline std::uint64_t file_id(const Metadata& meta) { return file_id(meta.dev, meta.ino); }

// Metadata of the path itself (a final symbolic link is not followed).
NfsResult<Metadata> lstat_path(const std::string& path);
NfsResult<Metadata> stat_fd(int fd);

// ENOENT, EACCES/EPERM, EEXIST, ENOTEMPTY and ENAMETOOLONG keep their
// meaning (programs act on them: `rm -r` retries, `mv` reports them);
// everything else is NFS3ERR_IO.
nfsstat3 map_errno(int error_number);

// The attributes sent to clients for an object with this metadata.
fattr3 synthesize_attributes(std::uint64_t id, const Metadata& meta);

// The permission bits written and reported: owner write always set, no
// set-id or sticky bits.
inline std::uint32_t visible_mode(std::uint32_t mode) { return (mode & 0577) | 0200; }

}  // namespace quenlatch_nfs::passthrough
