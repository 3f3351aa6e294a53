/*
 * Appends a warning to the standard error of another process, reached through its /proc entry. The
 * constructor keeps the descriptor only when it is a regular file, and without one met() returns
 * at once. Threads share last_second_, which decides who may write.
 */
#include "mount-fuse/limit_report.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "protocol/clock.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

constexpr long long kQuietSeconds = 60;

}  // namespace

LimitReport::LimitReport(pid_t daemon, std::string mountpoint) : mountpoint_(std::move(mountpoint)) {
    const std::string error_output = "/proc/" + std::to_string(daemon) + "/fd/2";
    quenlatch_platform::FileDescriptor log(::open(error_output.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    struct stat st {};
    if (log.valid() && ::fstat(log.get(), &st) == 0 && S_ISREG(st.st_mode)) log_ = std::move(log);
}

void LimitReport::met() {
    if (!log_.valid()) return;
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    long long last = last_second_.load();
    // 0 stands for nothing reported yet. After a report at second 500, calls up to 559 are dropped
    // and 560 passes.
    if (last != 0 && now - last < kQuietSeconds) return;
    // Threads that read the same old value race here, and one wins.
    if (!last_second_.compare_exchange_strong(last, now)) return;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const std::string line = quenlatch_protocol::now() + " the native mount at " + mountpoint_ +
                             " is at its limit of open files (" + std::to_string(limit.rlim_cur) +
                             "): programs hold its files open, and further opens fail with \"Too many open files\"\n";
    // One write of an appending file: never torn among the daemon's lines.
    (void)!::write(log_.get(), line.data(), line.size());
}

}  // namespace quenlatch_daemon::mount_helper
