#pragma once

// What the helper tells its daemon's log ("daemon.log", the daemon's
// standard error): that its mount met its limit of open files, which
// letting descriptors go could not relieve, at most once a minute.

#include <atomic>
#include <string>

#include "platform/file_descriptor.hpp"

namespace quenlatch_daemon::mount_helper {

class LimitReport {
public:
    LimitReport() = default;
    // Takes the log of the parent, the daemon; none when its standard error is no file.
    LimitReport(pid_t daemon, std::string mountpoint);

    void met();

private:
    quenlatch_platform::FileDescriptor log_;
    std::string mountpoint_;
    std::atomic<long long> last_second_{0};
};

}  // namespace quenlatch_daemon::mount_helper
