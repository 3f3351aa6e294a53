// Attributes: served from a 50 ms cache or read afresh, and changed through
// a cached descriptor or through the path.

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nfs-passthrough/passthrough_fs.hpp"

namespace quenlatch_nfs::passthrough {

namespace {

constexpr auto kFreshness = std::chrono::milliseconds(50);

// Gives the form futimens takes, where UTIME_OMIT leaves that time as it is. Client nanoseconds of
// 2500000000 become 2 more seconds and 500000000 ns, since futimens refuses a nanosecond field of
// a full second or more.
timespec time_value(const set_time& change) {
    switch (change.how) {
    case time_how::DONT_CHANGE:
        return {0, UTIME_OMIT};
    case time_how::SET_TO_SERVER_TIME: {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }
    case time_how::SET_TO_CLIENT_TIME:
        break;
    }
    // Nanoseconds of a second or more carry into the seconds.
    return {static_cast<time_t>(change.time.seconds) + change.time.nseconds / 1000000000,
            static_cast<long>(change.time.nseconds % 1000000000)};
}

bool changes_times(const sattr3& changes) {
    return changes.atime.how != time_how::DONT_CHANGE || changes.mtime.how != time_how::DONT_CHANGE;
}

// Repeats the call only while a signal interrupts it; another failure is returned with errno as
// the call left it.
template <class Call>
int retry_interrupted(Call call) {
    int result;
    do result = call();
    while (result != 0 && errno == EINTR);
    return result;
}

// The size goes first because ftruncate itself updates the modification time, which would
// overwrite a time set before it. If setting the times fails, the new size stays in place.
NfsResult<void> set_size_and_times(int fd, const sattr3& changes) {
    if (changes.size) {
        // A larger value would turn negative as an off_t.
        if (*changes.size > static_cast<std::uint64_t>(LLONG_MAX)) return nfs_fail(nfsstat3::NFS3ERR_IO);
        if (retry_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(*changes.size)); }) != 0)
            return nfs_fail(nfsstat3::NFS3ERR_IO);
    }
    if (changes_times(changes)) {
        const timespec times[2] = {time_value(changes.atime), time_value(changes.mtime)};
        if (::futimens(fd, times) != 0) return nfs_fail(nfsstat3::NFS3ERR_IO);
    }
    return {};
}

}  // namespace

// known separates the two reasons for getting no attributes: an id the table does not have is
// stale, while one whose attributes are merely too old is looked up again and cached afresh.
NfsResult<fattr3> PassthroughFs::getattr(std::uint64_t id) {
    bool known = false;
    if (auto fresh = table_.fresh_attributes(id, kFreshness, known)) return *fresh;
    if (!known) return nfs_fail(nfsstat3::NFS3ERR_STALE);
    const auto object = resolve(id);
    if (!object) return nfs_fail(object.error());
    return table_.update_cached_attr(id, object->meta);
}

// A refused mode change does not fail the call; setattr reads the attributes back afterwards, so
// its answer shows the mode the file really has. Owner and group are left to setattr.
NfsResult<void> PassthroughFs::file_setattr_sync(int fd, const sattr3& changes) {
    if (changes.mode) retry_interrupted([&] { return ::fchmod(fd, visible_mode(*changes.mode)); });
    return set_size_and_times(fd, changes);
}

NfsResult<void> PassthroughFs::path_setattr(const std::string& path, const Metadata& meta, const sattr3& changes) {
    if (changes.size || changes_times(changes)) {
        // Never creating, truncating or following a final symbolic link; a
        // directory cannot be opened for writing and so fails here.
        const int flags = (changes.size ? O_RDWR : O_WRONLY | O_APPEND) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        const int fd = ::open(path.c_str(), flags);
        if (fd < 0) return nfs_fail(nfsstat3::NFS3ERR_IO);
        const Descriptor descriptor(fd);
        // Checked on the open descriptor, not on meta, because the path may lead to another object
        // by now. O_NONBLOCK above keeps a FIFO found there from holding up the open.
        const auto opened = stat_fd(fd);
        if (!opened || !opened->is_regular()) return nfs_fail(nfsstat3::NFS3ERR_IO);
        if (auto applied = set_size_and_times(fd, changes); !applied) return applied;
    }
    // A symbolic link's own mode cannot be changed on Linux; its target's must not be.
    if (changes.mode && !meta.is_symlink()) (void)::fchmodat(AT_FDCWD, path.c_str(), visible_mode(*changes.mode), 0);
    return {};
}

// With a cached descriptor and no change of owner, everything goes through the descriptor and the
// path is never resolved. An owner change needs the path for lchown, so it takes the longer way
// even when a descriptor is cached.
NfsResult<fattr3> PassthroughFs::setattr(std::uint64_t id, const sattr3& changes) {
    const bool changes_owner = changes.uid || changes.gid;
    if (SharedDescriptor cached = fd_cache_.cached_fd(id); cached && !changes_owner) {
        if (auto applied = file_setattr_sync(cached->get(), changes); !applied) return nfs_fail(applied.error());
        const auto meta = stat_fd(cached->get());
        if (!meta) return nfs_fail(meta.error());
        return table_.update_cached_attr(id, *meta);
    }
    const auto object = resolve(id);
    if (!object) return nfs_fail(object.error());
    // Asked again because an owner change gets here with a descriptor cached, and size, times and
    // mode can still go through it.
    if (SharedDescriptor cached = fd_cache_.cached_fd(id)) {
        if (auto applied = file_setattr_sync(cached->get(), changes); !applied) return nfs_fail(applied.error());
    } else if (auto applied = path_setattr(object->path, object->meta, changes); !applied) {
        return nfs_fail(applied.error());
    }
    if (changes_owner) {
        // An id of -1 tells lchown to leave that one alone, so a change of uid only keeps the
        // group. lchown acts on a symbolic link itself, not on its target.
        constexpr uid_t kUnchanged = static_cast<uid_t>(-1);
        if (::lchown(object->path.c_str(), changes.uid.value_or(kUnchanged), changes.gid.value_or(kUnchanged)) != 0)
            return nfs_fail(map_errno(errno));
    }
    // Comes before the lstat so that, should that fail, getattr does not go on serving the
    // attributes from before the change.
    table_.invalidate_attr(id);
    const auto meta = lstat_path(object->path);
    if (!meta) return nfs_fail(meta.error());
    return table_.update_cached_attr(id, *meta);
}

}  // namespace quenlatch_nfs::passthrough
