// Reading and writing backing files, and forcing unstable writes to stable
// storage on COMMIT.

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

#include "nfs-passthrough/passthrough_fs.hpp"

namespace quenlatch_nfs::passthrough {

namespace {

constexpr std::size_t kLargestSystemTransfer = 2147483647;

// A file written in a stream has each whole stretch of this size sent to the
// disk as soon as it is complete, so that the COMMIT at the end waits for the
// last stretch instead of the whole file.
constexpr std::uint64_t kWriteOutStretch = 4U << 20;

// Starts (without waiting for) the disk writes of the stretch that the
// write of [offset, end) completed, if any.
void start_write_out(int fd, std::uint64_t offset, std::uint64_t end) {
    if (end / kWriteOutStretch == offset / kWriteOutStretch) return;
    const std::uint64_t stretch = (end / kWriteOutStretch - 1) * kWriteOutStretch;
    ::sync_file_range(fd, static_cast<off_t>(stretch), static_cast<off_t>(kWriteOutStretch), SYNC_FILE_RANGE_WRITE);
}

NfsResult<SharedDescriptor> open_checked(const std::string& path, int flags, std::uint64_t id, const std::optional<Birth>& birth,
                                         bool& replaced) {
    // Non-blocking, so that a FIFO put in place of the file cannot hold the
    // thread; it is refused below without being read.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nfs_fail(map_errno(errno));
    auto descriptor = std::make_shared<Descriptor>(fd);
    const auto meta = stat_fd(fd);
    if (!meta) return nfs_fail(meta.error());
    if (file_id(*meta) != id || (birth && birth_of(*meta) != *birth)) {
        replaced = true;
        return nfs_fail(nfsstat3::NFS3ERR_STALE);
    }
    if (!meta->is_regular()) return nfs_fail(nfsstat3::NFS3ERR_INVAL);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

}  // namespace

NfsResult<SharedDescriptor> PassthroughFs::open_file(std::uint64_t id, int flags) {
    const auto object = resolve(id);
    if (!object) return nfs_fail(object.error());
    if (!object->meta.is_regular()) return nfs_fail(nfsstat3::NFS3ERR_INVAL);
    const std::optional<Birth> birth = birth_of(object->meta);
    bool replaced = false;
    auto opened = open_checked(object->path, flags, id, birth, replaced);
    if (opened || (!replaced && opened.error() != nfsstat3::NFS3ERR_NOENT)) return opened;
    // Renamed or replaced between the check and the open: look once more.
    const auto again = verify_path_of(id);
    if (!again) return nfs_fail(again.error());
    return open_checked(again->path, flags, id, birth, replaced);
}

std::unexpected<nfsstat3> PassthroughFs::forget_removed(std::uint64_t id) {
    fd_cache_.evict_fd(id);
    table_.forget(id);
    return nfs_fail(nfsstat3::NFS3ERR_STALE);
}

NfsResult<SharedDescriptor> PassthroughFs::open_rw_fd(std::uint64_t id) { return open_file(id, O_RDWR); }

NfsResult<bool> PassthroughFs::read(std::uint64_t id, std::uint64_t offset, std::uint32_t count, std::string& data) {
    data.clear();
    SharedDescriptor descriptor = fd_cache_.cached_fd(id);
    if (!descriptor) {
        auto opened = open_file(id, O_RDONLY);
        if (!opened) return nfs_fail(opened.error());
        descriptor = std::move(*opened);
    }
    const auto meta = stat_fd(descriptor->get());
    if (!meta) return nfs_fail(meta.error());
    if (meta->nlink == 0) return forget_removed(id);
    table_.update_cached_attr(id, *meta);
    const std::uint64_t size = meta->size;
    count = std::min(count, kMaxTransfer);
    if (offset >= size || count == 0) return true;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
    int error = 0;
    std::size_t done = 0;
    // Filled by the reads alone: no zeros written first.
    data.resize_and_overwrite(wanted, [&](char* buffer, std::size_t) {
        while (done < wanted) {
            const ssize_t got = ::pread(descriptor->get(), buffer + done, std::min(wanted - done, kLargestSystemTransfer),
                                        static_cast<off_t>(offset + done));
            if (got < 0) error = errno;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    });
    if (error != 0) return nfs_fail(map_errno(error));
    return offset + done >= size;
}

NfsResult<WriteOutcome> PassthroughFs::write_stable(std::uint64_t id, std::uint64_t offset,
                                                    std::span<const std::uint8_t> data, bool stable) {
    SharedDescriptor descriptor = fd_cache_.cached_fd(id);
    if (!descriptor) {
        auto opened = open_rw_fd(id);
        if (!opened) return nfs_fail(opened.error());
        descriptor = std::move(*opened);
        fd_cache_.cache_fd(id, descriptor);
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::pwrite(descriptor->get(), data.data() + done,
                                       std::min(data.size() - done, kLargestSystemTransfer),
                                       static_cast<off_t>(offset + done));
        if (wrote < 0) return nfs_fail(map_errno(errno));
        if (wrote == 0) return nfs_fail(nfsstat3::NFS3ERR_IO);
        done += static_cast<std::size_t>(wrote);
    }
    const auto meta = stat_fd(descriptor->get());
    if (!meta) return nfs_fail(meta.error());
    if (meta->nlink == 0) return forget_removed(id);
    if (stable) {
        if (const int error = options_.sync_data(descriptor->get()); error != 0) {
            sync_failed();
            return nfs_fail(map_errno(error));
        }
        fd_cache_.clear_dirty(id);
    } else {
        start_write_out(descriptor->get(), offset, offset + data.size());
        fd_cache_.mark_dirty(id, descriptor);
    }
    return WriteOutcome{table_.update_cached_attr(id, *meta), stable};
}

NfsResult<void> PassthroughFs::commit(std::uint64_t id, std::uint64_t, std::uint32_t) {
    // COMMIT covers the whole file: whatever unstable writes left pending is
    // forced before the answer.
    const SharedDescriptor pending = fd_cache_.take_dirty(id);
    if (!pending) {
        if (!table_.snapshot(id)) return nfs_fail(nfsstat3::NFS3ERR_STALE);
        return {};
    }
    if (const int error = options_.sync_data(pending->get()); error != 0) {
        sync_failed();
        return nfs_fail(map_errno(error));
    }
    return {};
}

}  // namespace quenlatch_nfs::passthrough
