// olto-drive-mount: the program the daemon runs to mount a workspace's
// backing directory at a folder:
//
//   olto-drive-mount -o actimeo=1,source=SOURCE BACKING MOUNTPOINT
//
// The folder shows the backing directory as it stands (mounted_folder.hpp),
// of type "fuse.olto-drive" in the mount table, its source the one given
// (the daemon's names the workspace's backing directory). Like a mount command it exits
// 0 once the folder is mounted, or 1 with one line on standard error. The
// mount is served by a child in a session of its own, which lives until the
// folder is unmounted (fusermount3 -u) or the daemon, this program's parent,
// ends; on success its process id is the one line on standard output, so
// that the daemon can see it end and end it. The whole mount must come up
// within 15 seconds: the alarm ends this process otherwise, and the child
// with it.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mount-fuse/daemon_watch.hpp"
#include "mount-fuse/kernel_init.hpp"
#include "mount-fuse/limit_report.hpp"
#include "mount-fuse/mount_options.hpp"
#include "mount-fuse/mounted_folder.hpp"
#include "platform/open_file_limit.hpp"

namespace {

using namespace quenlatch_daemon::mount_helper;
using quenlatch_platform::FileDescriptor;

constexpr unsigned kMountSeconds = 15;
constexpr char kMounted = '\0';

// Half the descriptors this process may open keep files the kernel knows;
// the rest are for the files programs hold open and the session's own.
std::size_t held_descriptor_limit() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<std::size_t>(limit.rlim_cur / 2) : 0;
}

void report(int status_fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(status_fd, text.data(), text.size());
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The child: mounts, says so on `status_fd`, and serves until unmounted or
// until `daemon` ends.
int serve(const MountOptions& options, const char* backing, const char* mountpoint, int status_fd,
          FileDescriptor daemon, LimitReport& limit_report) {
    // Modes come with the caller's umask applied by the kernel.
    ::umask(0);
    FileDescriptor root(::open(backing, O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat root_stat {};
    if (!root.valid() || ::fstat(root.get(), &root_stat) != 0) {
        report(status_fd, std::string("backing directory cannot be opened: ") + std::strerror(errno));
        return 1;
    }
    MountedFolder folder{
        InodeTable(std::move(root), root_stat, held_descriptor_limit(), [&limit_report] { limit_report.met(); }),
        options.attribute_seconds};
    const std::string fs_name = "-ofsname=" + options.source + ",subtype=olto-drive";
    const char* arguments[] = {"olto-drive-mount", fs_name.c_str(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(2, const_cast<char**>(arguments));
    const fuse_lowlevel_ops operations = passthrough_operations();
    fuse_session* session = ::fuse_session_new(&args, &operations, sizeof(operations), &folder);
    if (session == nullptr) {
        report(status_fd, "FUSE session could not be made");
        return 1;
    }
    if (::fuse_session_mount(session, mountpoint) != 0) {
        ::fuse_session_destroy(session);
        report(status_fd, std::string("FUSE mount failed at ") + mountpoint + " (is /dev/fuse there?)");
        return 1;
    }
    if (add_dropped_init_flags(session) != 0) {
        ::fuse_session_unmount(session);
        ::fuse_session_destroy(session);
        report(status_fd, "FUSE session could not be made");
        return 1;
    }
    folder.files.start(::fuse_session_fd(session));
    // Mounted: from here on the mount outlives the command that asked for it.
    ::prctl(PR_SET_PDEATHSIG, 0);
    report(status_fd, std::string_view(&kMounted, 1));
    ::close(status_fd);
    end_with(std::move(daemon));
    ::fuse_set_signal_handlers(session);
    fuse_loop_config loop{};
    loop.clone_fd = 0;
    loop.max_idle_threads = 8;
    const int ended = ::fuse_session_loop_mt(session, &loop);
    ::fuse_remove_signal_handlers(session);
    ::fuse_session_unmount(session);
    ::fuse_session_destroy(session);
    return ended == 0 ? 0 : 1;
}

// The kernel reads ahead at most 128 KiB in a FUSE file, one call at a time;
// four of the largest calls let a stream keep several in flight.
// Only root may widen it (the mount's entry under /sys/class/bdi); others
// keep the kernel's window.
void widen_read_ahead(const char* mountpoint) {
    struct stat mounted {};
    if (::stat(mountpoint, &mounted) != 0) return;
    const std::string setting = "/sys/class/bdi/" + std::to_string(major(mounted.st_dev)) + ":" +
                                std::to_string(minor(mounted.st_dev)) + "/read_ahead_kb";
    const int fd = ::open(setting.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    report(fd, "4096");
    ::close(fd);
}

int usage() {
    std::fputs("usage: olto-drive-mount -o OPTIONS BACKING MOUNTPOINT\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string_view(argv[1]) != "-o") return usage();
    auto options = parse_mount_options(argv[2]);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().message().c_str());
        return 1;
    }
    auto daemon = hold_parent();
    if (!daemon) {
        std::fprintf(stderr, "%s\n", daemon.error().message().c_str());
        return 1;
    }
    // Programs may hold many files of the folder open at once.
    quenlatch_platform::raise_open_file_limit();
    // Taken while the daemon is still the parent.
    LimitReport limit_report(::getppid(), argv[4]);
    ::alarm(kMountSeconds);
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(status[0]);
        // Until it has mounted, the child ends with the command (and its alarm).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1) ::_exit(1);
        ::setsid();
        const int null_fd = ::open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null_fd, fd);
        if (null_fd > STDERR_FILENO) ::close(null_fd);
        ::_exit(serve(*options, argv[3], argv[4], status[1], std::move(*daemon), limit_report));
    }
    ::close(status[1]);
    std::string said;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(status[0], buffer, sizeof buffer);
        if (got > 0) {
            said.append(buffer, static_cast<std::size_t>(got));
            if (said.find(kMounted) != std::string::npos) {
                widen_read_ahead(argv[4]);
                std::printf("%d\n", static_cast<int>(child));
                return 0;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    std::fprintf(stderr, "%s\n", said.empty() ? "mount helper ended before mounting" : said.c_str());
    return 1;
}
