#pragma once

// The kernel's passthrough of open files (Linux 6.9 and later, offered in
// the INIT reply, kernel_init.hpp; registering a file needs CAP_SYS_ADMIN):
// reads, writes and mmap of an open file go straight to the backing file,
// opened by the kernel with the open's own flags, whose page cache serves
// them, with no trip through the helper. The kernel takes one registered
// backing file per inode, and no open of the inode the plain way while one
// passes through: the first open of a file registers its descriptor, every
// open of the file while that one is registered shares it, and while a
// plain open is left (the kernel refused, or had not granted passthrough
// when it was made) the others stay plain too.

#include <atomic>
#include <cstdint>

#include "mount-fuse/inode_table.hpp"

namespace quenlatch_daemon::mount_helper {

class PassthroughFiles {
public:
    // `device_fd`: the session's /dev/fuse descriptor.
    void start(int device_fd) { device_fd_ = device_fd; }

    // Counts one more open of `inode` by `fd`; the id of the backing file
    // its reads and writes go to, or 0 for plain ones.
    std::int32_t attach(const Inode& inode, int fd);
    // An open that attach counted has ended.
    void detach(const Inode& inode, bool passed_through);

private:
    int device_fd_ = -1;
    // Cleared for good once the kernel refuses to register a file.
    std::atomic<bool> permitted_{true};
};

}  // namespace quenlatch_daemon::mount_helper
