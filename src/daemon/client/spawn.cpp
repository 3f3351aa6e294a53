#include "daemon/client/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon/errors.hpp"
#include "daemon/start_signal.hpp"
#include "platform/run_program.hpp"
#include "store/sqlite/workspace.hpp"

extern char** environ;

namespace quenlatch_daemon {

namespace fs = std::filesystem;
using quenlatch_store::sqlite::Workspace;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The keys must open before a daemon is started, so that a wrong passphrase
// is reported here rather than by a daemon that exits.
Result<void> check_custody(const fs::path& workspace, const std::optional<SecretText>& passphrase) {
    if (passphrase) {
        QL_CHECK(Workspace::open_identity(workspace, std::string(passphrase->view())));
        return {};
    }
    QL_TRY(const bool requires_passphrase, Workspace::requires_passphrase(workspace));
    if (requires_passphrase)
        return fail(
            ProtocolError::invalid("workspace requires passphrase custody; supply --passphrase-stdin and retry "
                                   "(or start the daemon explicitly with that option)"));
    return {};
}

// A socket rather than a pipe carries the passphrase, so that a child that
// is already gone gives an error instead of SIGPIPE.
Result<void> send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(ipc::errno_error(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

DaemonProcess::DaemonProcess(DaemonProcess&& other) noexcept
    : pid_(other.pid_),
      log_(std::move(other.log_)),
      log_offset_(other.log_offset_),
      exit_(std::move(other.exit_)),
      started_fd_(std::exchange(other.started_fd_, -1)) {}

DaemonProcess::~DaemonProcess() {
    if (started_fd_ >= 0) ::close(started_fd_);
}

Result<void> DaemonProcess::proceed() {
    // Opened only now, so that a start withdrawn leaves no log behind.
    const Descriptor log(::open(log_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (log.get() < 0) return fail(ipc::errno_error(errno));
    struct stat log_status {};
    if (::fstat(log.get(), &log_status) != 0) return fail(ipc::errno_error(errno));
    log_offset_ = static_cast<std::uintmax_t>(log_status.st_size);
    send_proceed(started_fd_, log.get());
    return {};
}

int DaemonProcess::take_started_fd() { return std::exchange(started_fd_, -1); }

std::optional<std::string> DaemonProcess::poll_exit() {
    if (exit_) return exit_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    if (WIFSIGNALED(status))
        exit_ = "signal: " + std::to_string(WTERMSIG(status));
    else
        exit_ = "exit status: " + std::to_string(WEXITSTATUS(status));
    return exit_;
}

Result<fs::path> own_executable() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail(io_error(error));
    return path;
}

Result<DaemonProcess> spawn(const fs::path& workspace, const std::optional<SecretText>& passphrase,
                            const std::optional<fs::path>& program, Custody custody) {
    fs::path executable;
    if (program) {
        executable = *program;
    } else {
        QL_TRY(executable, own_executable());
    }
    if (custody == Custody::Check) QL_CHECK(check_custody(workspace, passphrase));

    // The daemon's standard input: the passphrase and the word to go on go
    // in, the word that it serves comes back (start_signal.hpp).
    Descriptor daemon_end, own_end;
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail(ipc::errno_error(errno));
        daemon_end.reset(ends[0]);
        own_end.reset(ends[1]);
    }

    std::vector<std::string> arguments{executable.string(), "--workspace", workspace.string(), "daemon"};
    if (passphrase) arguments.emplace_back("--passphrase-stdin");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    quenlatch_platform::SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, daemon_end.get(), STDIN_FILENO);
    // Its output goes to "daemon.log" once it has the word to go on.
    ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    // Nothing else of the caller's (sockets, locks, databases) reaches the daemon.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // A new session without a controlling terminal, and default signal handling.
    sigset_t all_signals, no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    ::posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (spawned != 0) return fail(ipc::errno_error(spawned));
    daemon_end.reset();
    Result<void> written;
    if (passphrase) {
        written = send_all(own_end.get(), passphrase->view());
        if (written) written = send_all(own_end.get(), "\n");
    }
    if (!written) {
        ::kill(pid, SIGKILL);
        return fail(std::move(written).error());
    }
    return DaemonProcess(pid, workspace / kLogFileName, own_end.release());
}

}  // namespace quenlatch_daemon
