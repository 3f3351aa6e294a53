/*
 * Ties a mount helper's reported id to a pidfd and uses that descriptor to wait for the process or
 * kill it. Adoption parses the id, opens the pidfd and only then checks the command line; an
 * object comes out only if all three succeed. The waiting methods rely on a pidfd becoming
 * readable when its process ends, which also works for a process that is not the daemon's child.
 */
#include "daemon/nfs/helper_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "daemon/nfs/native_mount.hpp"

namespace quenlatch_daemon::nfs {

namespace fs = std::filesystem;
using quenlatch_platform::FileDescriptor;

namespace {

// Read once the pidfd is held: the id cannot name another process by then.
bool serves(pid_t pid, const fs::path& mountpoint) {
    // The kernel separates the arguments with NUL bytes. The last one must equal the mount point
    // as text, so another spelling of the same path does not match.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    return words.size() >= 2 && fs::path(words.front()).filename() == kMountHelper &&
           words.back() == mountpoint.native();
}

}  // namespace

std::shared_ptr<HelperProcess> HelperProcess::adopt(std::string_view reported_id, const fs::path& mountpoint) {
    while (!reported_id.empty() && (reported_id.back() == '\n' || reported_id.back() == ' ')) reported_id.remove_suffix(1);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(reported_id.data(), reported_id.data() + reported_id.size(), pid);
    // The whole text must be one positive number: "412" and a trailing newline pass, while "412x"
    // and empty output are refused.
    if (error != std::errc{} || end != reported_id.data() + reported_id.size() || pid <= 0) return nullptr;
    // Through syscall(): this C library's <sys/pidfd.h> misses its C linkage.
    FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.valid() || !serves(pid, mountpoint)) return nullptr;
    return std::make_shared<HelperProcess>(std::move(pidfd));
}

bool HelperProcess::wait_for_end(std::chrono::milliseconds limit) const {
    pollfd waiting{pidfd_.get(), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
        // A wait interrupted by a signal says nothing about the process, so it is polled again; a
        // timeout gives 0 and so false.
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

void HelperProcess::kill() const { (void)::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0); }

Task<void> HelperProcess::until_ended() const {
    const auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor watching(executor);
    boost::system::error_code error;
    // The stream descriptor closes what it is given, so it gets a duplicate and the object keeps
    // its own pidfd.
    const int watched = ::dup(pidfd_.get());
    if (watched >= 0) watching.assign(watched, error);
    if (watched >= 0 && !error) {
        (void)co_await watching.async_wait(asio::posix::stream_descriptor::wait_read, use_nothrow);
        co_return;
    }
    // After a failed assign the duplicate still belongs to this function.
    if (watched >= 0) ::close(watched);
    // No descriptor to wait on: asked once a second instead.
    asio::steady_timer timer(executor);
    // This loop reads the object's pidfd after each pause, so the object must outlive the
    // coroutine.
    while (!ended()) {
        timer.expires_after(std::chrono::seconds(1));
        co_await timer.async_wait(use_nothrow);
    }
}

}  // namespace quenlatch_daemon::nfs
