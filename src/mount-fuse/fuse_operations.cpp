#include "mount-fuse/fuse_operations.hpp"

#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>

#include <nfsc/libnfs-raw-nfs.h>
#include <nfsc/libnfs.h>

#include "mount-fuse/connection_pool.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

double attribute_timeout = 1.0;

ConnectionPool& pool() { return *static_cast<ConnectionPool*>(fuse_get_context()->private_data); }

// A path call on this thread's lane.
template <class Call>
int on_lane(Call call) {
    Lane* lane = pool().mine();
    if (lane == nullptr) return -EIO;
    const std::lock_guard guard(lane->lock);
    return call(lane->connection->context());
}

OpenFile& file(const fuse_file_info* fi) { return *reinterpret_cast<OpenFile*>(static_cast<std::uintptr_t>(fi->fh)); }

// A call on an open file, on the lane that opened it.
template <class Call>
int on_file(const fuse_file_info* fi, Call call) {
    OpenFile& open = file(fi);
    const std::lock_guard guard(open.lane->lock);
    return call(open.lane->connection->context(), open.handle);
}

// Opens through `opening` and keeps the handle with its lane.
template <class Opening>
int keep_open(fuse_file_info* fi, Opening opening) {
    Lane* lane = pool().mine();
    if (lane == nullptr) return -EIO;
    const std::lock_guard guard(lane->lock);
    nfsfh* handle = nullptr;
    if (const int result = opening(lane->connection->context(), &handle); result < 0) return result;
    fi->fh = reinterpret_cast<std::uintptr_t>(new OpenFile{lane, handle});
    return 0;
}

bool is_open(const fuse_file_info* fi) { return fi != nullptr && fi->fh != 0; }

void to_stat(const nfs_stat_64& attributes, struct stat* st) {
    *st = {};
    st->st_dev = attributes.nfs_dev;
    st->st_ino = attributes.nfs_ino;
    st->st_mode = static_cast<mode_t>(attributes.nfs_mode);
    st->st_nlink = attributes.nfs_nlink;
    st->st_uid = static_cast<uid_t>(attributes.nfs_uid);
    st->st_gid = static_cast<gid_t>(attributes.nfs_gid);
    st->st_rdev = attributes.nfs_rdev;
    st->st_size = static_cast<off_t>(attributes.nfs_size);
    st->st_blksize = static_cast<blksize_t>(attributes.nfs_blksize);
    st->st_blocks = static_cast<blkcnt_t>(attributes.nfs_blocks);
    st->st_atim = {static_cast<time_t>(attributes.nfs_atime), static_cast<long>(attributes.nfs_atime_nsec)};
    st->st_mtim = {static_cast<time_t>(attributes.nfs_mtime), static_cast<long>(attributes.nfs_mtime_nsec)};
    st->st_ctim = {static_cast<time_t>(attributes.nfs_ctime), static_cast<long>(attributes.nfs_ctime_nsec)};
}

mode_t type_bits(std::uint32_t type) {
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

void to_stat(const nfsdirent& entry, struct stat* st) {
    *st = {};
    st->st_ino = entry.inode;
    st->st_mode = static_cast<mode_t>((entry.mode & 07777) | type_bits(entry.type));
    st->st_nlink = entry.nlink;
    st->st_uid = entry.uid;
    st->st_gid = entry.gid;
    st->st_size = static_cast<off_t>(entry.size);
    st->st_blksize = static_cast<blksize_t>(entry.blksize);
    st->st_blocks = static_cast<blkcnt_t>(entry.blocks);
    st->st_atim = {entry.atime.tv_sec, static_cast<long>(entry.atime_nsec)};
    st->st_mtim = {entry.mtime.tv_sec, static_cast<long>(entry.mtime_nsec)};
    st->st_ctim = {entry.ctime.tv_sec, static_cast<long>(entry.ctime_nsec)};
}

// Up to 1 MiB a call, the largest transfer the server offers: a quarter
// of the calls of the kernel's default for sequential work.
constexpr unsigned kLargestTransfer = 1U << 20;

void* init(fuse_conn_info* connection, fuse_config* config) {
    connection->max_write = kLargestTransfer;
    connection->max_readahead = kLargestTransfer;
    config->use_ino = 1;
    config->readdir_ino = 1;
    // An unlinked open file is removed at once: no ".fuse_hidden" names
    // appear in the folder for the watcher to commit.
    config->hard_remove = 1;
    config->entry_timeout = attribute_timeout;
    config->attr_timeout = attribute_timeout;
    config->negative_timeout = 0;
    // Cached pages stay while the file's modification time does not move.
    config->auto_cache = 1;
    return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    nfs_stat_64 attributes{};
    const int result =
        is_open(fi) ? on_file(fi, [&](nfs_context* nfs, nfsfh* fh) { return ::nfs_fstat64(nfs, fh, &attributes); })
                    : on_lane([&](nfs_context* nfs) { return ::nfs_lstat64(nfs, path, &attributes); });
    if (result < 0) return result;
    to_stat(attributes, st);
    return 0;
}

int readlink(const char* path, char* buffer, size_t size) {
    if (size == 0) return -EINVAL;
    const int result =
        on_lane([&](nfs_context* nfs) { return ::nfs_readlink(nfs, path, buffer, static_cast<int>(size)); });
    buffer[size - 1] = '\0';
    return result < 0 ? result : 0;
}

int mkdir(const char* path, mode_t mode) {
    return on_lane([&](nfs_context* nfs) { return ::nfs_mkdir2(nfs, path, static_cast<int>(mode & 07777)); });
}
int unlink(const char* path) {
    return on_lane([&](nfs_context* nfs) { return ::nfs_unlink(nfs, path); });
}
int rmdir(const char* path) {
    return on_lane([&](nfs_context* nfs) { return ::nfs_rmdir(nfs, path); });
}
int symlink(const char* target, const char* path) {
    return on_lane([&](nfs_context* nfs) { return ::nfs_symlink(nfs, target, path); });
}
int link(const char* from, const char* to) {
    return on_lane([&](nfs_context* nfs) { return ::nfs_link(nfs, from, to); });
}

int rename(const char* from, const char* to, unsigned int flags) {
    // NFSv3 has no rename that refuses or exchanges.
    if (flags != 0) return -EINVAL;
    return on_lane([&](nfs_context* nfs) { return ::nfs_rename(nfs, from, to); });
}

int chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    const int bits = static_cast<int>(mode & 07777);
    if (is_open(fi)) return on_file(fi, [&](nfs_context* nfs, nfsfh* fh) { return ::nfs_fchmod(nfs, fh, bits); });
    return on_lane([&](nfs_context* nfs) { return ::nfs_chmod(nfs, path, bits); });
}

int chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    const int user = static_cast<int>(uid);
    const int group = static_cast<int>(gid);
    if (is_open(fi))
        return on_file(fi, [&](nfs_context* nfs, nfsfh* fh) { return ::nfs_fchown(nfs, fh, user, group); });
    return on_lane([&](nfs_context* nfs) { return ::nfs_chown(nfs, path, user, group); });
}

int truncate(const char* path, off_t size, fuse_file_info* fi) {
    const auto length = static_cast<std::uint64_t>(size);
    if (is_open(fi)) return on_file(fi, [&](nfs_context* nfs, nfsfh* fh) { return ::nfs_ftruncate(nfs, fh, length); });
    return on_lane([&](nfs_context* nfs) { return ::nfs_truncate(nfs, path, length); });
}

timeval to_timeval(const timespec& time) { return {time.tv_sec, time.tv_nsec / 1000}; }

int utimens(const char* path, const timespec times[2], fuse_file_info*) {
    timeval values[2];
    const bool omitted = times[0].tv_nsec == UTIME_OMIT || times[1].tv_nsec == UTIME_OMIT;
    nfs_stat_64 current{};
    if (omitted) {
        if (const int result = on_lane([&](nfs_context* nfs) { return ::nfs_lstat64(nfs, path, &current); });
            result < 0)
            return result;
    }
    timeval now{};
    ::gettimeofday(&now, nullptr);
    const std::uint64_t seconds[2] = {current.nfs_atime, current.nfs_mtime};
    const std::uint64_t nanos[2] = {current.nfs_atime_nsec, current.nfs_mtime_nsec};
    for (int i = 0; i < 2; ++i) {
        if (times[i].tv_nsec == UTIME_NOW)
            values[i] = now;
        else if (times[i].tv_nsec == UTIME_OMIT)
            values[i] = {static_cast<time_t>(seconds[i]), static_cast<suseconds_t>(nanos[i] / 1000)};
        else
            values[i] = to_timeval(times[i]);
    }
    return on_lane([&](nfs_context* nfs) { return ::nfs_utimes(nfs, path, values); });
}

int open(const char* path, fuse_file_info* fi) {
    // The kernel gives every write its offset, also under O_APPEND.
    const int flags = fi->flags & ~(O_CREAT | O_EXCL | O_NOCTTY | O_APPEND);
    return keep_open(fi, [&](nfs_context* nfs, nfsfh** fh) { return ::nfs_open(nfs, path, flags, fh); });
}

int create(const char* path, mode_t mode, fuse_file_info* fi) {
    const int flags = fi->flags & ~O_APPEND;
    const int bits = static_cast<int>(mode & 07777);
    return keep_open(fi, [&](nfs_context* nfs, nfsfh** fh) { return ::nfs_create(nfs, path, flags, bits, fh); });
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return on_file(fi, [&](nfs_context* nfs, nfsfh* fh) {
        return ::nfs_pread(nfs, fh, static_cast<std::uint64_t>(offset), size, buffer);
    });
}

int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return on_file(fi, [&](nfs_context* nfs, nfsfh* fh) {
        return ::nfs_pwrite(nfs, fh, static_cast<std::uint64_t>(offset), size, buffer);
    });
}

// Writes go out unstable, as a local file system keeps them in its cache;
// fsync makes them stable with COMMIT.
int fsync(const char*, int, fuse_file_info* fi) {
    return on_file(fi, [](nfs_context* nfs, nfsfh* fh) { return ::nfs_fsync(nfs, fh); });
}

int release(const char*, fuse_file_info* fi) {
    if (!is_open(fi)) return 0;
    on_file(fi, [](nfs_context* nfs, nfsfh* fh) { return ::nfs_close(nfs, fh); });
    delete &file(fi);
    return 0;
}

int statfs(const char* path, struct statvfs* st) {
    return on_lane([&](nfs_context* nfs) { return ::nfs_statvfs(nfs, path, st); });
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags flags) {
    const auto fill_flags = (flags & FUSE_READDIR_PLUS) != 0 ? FUSE_FILL_DIR_PLUS : static_cast<fuse_fill_dir_flags>(0);
    return on_lane([&](nfs_context* nfs) {
        nfsdir* directory = nullptr;
        if (const int result = ::nfs_opendir(nfs, path, &directory); result < 0) return result;
        while (const nfsdirent* entry = ::nfs_readdir(nfs, directory)) {
            struct stat st {};
            to_stat(*entry, &st);
            if (fill(buffer, entry->name, &st, 0, fill_flags) != 0) break;
        }
        ::nfs_closedir(nfs, directory);
        return 0;
    });
}

}  // namespace

void set_attribute_timeout(double attribute_seconds) { attribute_timeout = attribute_seconds; }

fuse_operations nfs_operations() {
    fuse_operations operations{};
    operations.init = init;
    operations.getattr = getattr;
    operations.readlink = readlink;
    operations.mkdir = mkdir;
    operations.unlink = unlink;
    operations.rmdir = rmdir;
    operations.symlink = symlink;
    operations.rename = rename;
    operations.link = link;
    operations.chmod = chmod;
    operations.chown = chown;
    operations.truncate = truncate;
    operations.utimens = utimens;
    operations.open = open;
    operations.create = create;
    operations.read = read;
    operations.write = write;
    operations.fsync = fsync;
    operations.release = release;
    operations.statfs = statfs;
    operations.readdir = readdir;
    return operations;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
