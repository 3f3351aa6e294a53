#include "mount-fuse/daemon_watch.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quenlatch_daemon::mount_helper {

using quenlatch_platform::errno_error;
using quenlatch_platform::FileDescriptor;
using quenlatch_protocol::fail;

quenlatch_protocol::Result<FileDescriptor> hold_parent() {
    const pid_t parent = ::getppid();
    FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, parent, 0)));
    if (!pidfd.valid()) return fail(errno_error(errno));
    // The parent may have ended, and its id gone to another, before the pidfd was taken.
    if (::getppid() != parent) return fail(errno_error(ESRCH));
    return pidfd;
}

void end_with(FileDescriptor process) {
    std::thread([process = std::move(process)] {
        pollfd ended{process.get(), POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        ::_exit(1);
    }).detach();
}

}  // namespace quenlatch_daemon::mount_helper
