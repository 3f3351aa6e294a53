/*
 * Counts each inode's opens as passed through or plain, and registers or releases its backing file
 * as the counts change. detach must be told which kind attach chose, or it lowers the wrong count.
 * Both hold the inode's mutex across the ioctl, so two first opens cannot register the file twice.
 */
#include "mount-fuse/passthrough_files.hpp"

#include <sys/ioctl.h>

#include <cerrno>
#include <mutex>

#include "mount-fuse/kernel_init.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

// The kernel's interface to register backing files (linux/fuse.h of 6.9).
struct BackingMap {
    std::int32_t fd;
    std::uint32_t flags;
    std::uint64_t padding;
};
constexpr unsigned long kBackingOpen = _IOW(229, 1, BackingMap);
constexpr unsigned long kBackingClose = _IOW(229, 2, std::uint32_t);

}  // namespace

std::int32_t PassthroughFiles::attach(const Inode& inode, int fd) {
    OpenFiles& opens = inode.opens;
    const std::lock_guard lock(opens.mutex);
    if (opens.backing_id != 0) {
        ++opens.passed_through;
        return opens.backing_id;
    }
    if (opens.plain != 0 || !permitted_.load(std::memory_order_relaxed) || !kernel_passthrough_granted()) {
        ++opens.plain;
        return 0;
    }
    BackingMap map{fd, 0, 0};
    const int id = ::ioctl(device_fd_, kBackingOpen, &map);
    if (id <= 0) {
        // These errors stop further attempts for every file; after others, a later open may try
        // again.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL)
            permitted_.store(false, std::memory_order_relaxed);
        ++opens.plain;
        return 0;
    }
    opens.backing_id = id;
    ++opens.passed_through;
    return id;
}

void PassthroughFiles::detach(const Inode& inode, bool passed_through) {
    OpenFiles& opens = inode.opens;
    const std::lock_guard lock(opens.mutex);
    if (!passed_through) {
        --opens.plain;
        return;
    }
    // With two opens sharing the id, the first detach leaves 1 and keeps it registered; the second
    // reaches 0 and releases it.
    if (--opens.passed_through != 0) return;
    const auto id = static_cast<std::uint32_t>(opens.backing_id);
    ::ioctl(device_fd_, kBackingClose, &id);
    opens.backing_id = 0;
}

}  // namespace quenlatch_daemon::mount_helper
