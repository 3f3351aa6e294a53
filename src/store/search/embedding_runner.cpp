/*
 * Runs an external program once, feeding `input` to its standard input and collecting its standard
 * output under a single deadline. Both pipes are served from one poll loop, because a runner may
 * write before it has read everything. After both pipes are closed, the exit status decides
 * whether the output counts. Child and Fd own the process and the descriptors, so every early
 * return kills and reaps the runner and closes the pipes.
 */
#include "store/search/embedding_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "platform/held_broken_pipe.hpp"

extern char** environ;

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
using Clock = std::chrono::steady_clock;

// Names the runner may inherit, matched whole; LC_ names are matched by prefix in
// is_runner_environment_name. Any other variable is dropped, OLTO_DRIVE_EMBED_TIMEOUT_MS for
// example.
constexpr std::string_view kRunnerEnvironment[] = {
    "PATH", "HOME", "TMPDIR", "LANG", "LANGUAGE", "TZ", "LD_LIBRARY_PATH", "OLTO_DRIVE_MODEL_DIR",
};

// The system's text of the failure, as every OS error is shown.
ProtocolError system_error(int error_number) { return quenlatch_protocol::from_errno(error_number, ""); }

// Sole owner of a descriptor, with -1 for none. Moving empties the source, so a descriptor is
// closed once.
class Fd {
public:
    Fd() = default;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Writing through this pointer closes nothing, so it is meant for an Fd that is still empty.
    int* out() { return &fd_; }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
    static Result<Pipe> make() {
        int fds[2];
        // Close-on-exec is set as the pipe is made, leaving no moment in which another thread's
        // spawn could inherit the ends. The copies made by dup2 lack the flag, so the runner keeps
        // its own two.
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_error(errno));
        Pipe pipe;
        *pipe.read.out() = fds[0];
        *pipe.write.out() = fds[1];
        return pipe;
    }
};

// Without this, one large write could block on a full pipe while the runner blocks on its own
// unread output, and the deadline would never be looked at.
void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The pointers refer to the process's own environment strings, which must stay unchanged until the
// spawn; the final null ends the list.
std::vector<char*> runner_environment() {
    std::vector<char*> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (is_runner_environment_name(text.substr(0, text.find('=')))) kept.push_back(*entry);
    }
    kept.push_back(nullptr);
    return kept;
}

// Pairs each init with its destroy. configure only records steps; they take effect in the child
// during the spawn.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input and output on the pipes, standard error discarded,
    // nothing else inherited; its own process group, default signal handling.
    void configure(int input, int output) {
        posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Must come after the dup2 steps, which still need the original pipe ends. A runner left
        // holding the write end of its own input would never see that input end.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
            sigaddset(&defaults, signal_number);
        sigset_t none;
        sigemptyset(&none);
        // Ignored signals and the blocked mask survive an exec, so both are reset for the runner.
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // Zero makes a new group whose id is the child's pid, which is what lets Child signal the
        // runner and its descendants through -pid_.
        posix_spawnattr_setpgroup(&attributes_, 0);
        // Each attribute set above takes effect only if its flag is given here.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The started runner; killed and reaped on every way out unless waited for.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        // try_wait sets pid_ to -1 once the child is reaped; signalling after that could hit an
        // unrelated process.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The exit status once it has ended, none while it runs.
    Result<std::optional<int>> try_wait() {
        siginfo_t info{};
        // WNOWAIT reports the end without reaping, so the pid stays reserved until the group has
        // been killed and waitpid collects the status.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno == EINTR) return std::optional<int>{};
            return fail(system_error(errno));
        }
        if (info.si_pid == 0) return std::optional<int>{};
        // Whatever it left behind in its group goes with it, while the
        // group's id cannot yet have been reused.
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // Death by a signal gives -1, so the caller's test for a non-zero status covers it.
        return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }

private:
    pid_t pid_;
};

// Caps a single poll at one second and keeps the value within int: 10 s left gives 1000. Less than
// a millisecond left gives 0, so poll returns at once and the loop checks the deadline again.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

}  // namespace

bool is_runner_environment_name(std::string_view name) {
    if (name.starts_with("LC_")) return true;
    for (const std::string_view kept : kRunnerEnvironment)
        if (name == kept) return true;
    return false;
}

Result<std::string> run_embedding_runner(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                         std::string_view input, std::chrono::milliseconds time_limit) {
    QL_TRY(Pipe to_runner, Pipe::make());
    QL_TRY(Pipe from_runner, Pipe::make());
    SpawnSetup setup;
    setup.configure(to_runner.read.get(), from_runner.write.get());

    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    // argv needs writable pointers, and these copies own the characters; they must outlive the
    // spawn and not be resized once argv points into them.
    std::vector<std::string> argument_copies = arguments;
    for (std::string& argument : argument_copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> environment = runner_environment();

    // Writing to a pipe whose reader is gone raises SIGPIPE, which by default ends the process.
    // The write below relies on getting an error back instead, so this object has to live through
    // the whole loop.
    quenlatch_platform::HeldBrokenPipe held;
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, program_text.c_str(), setup.actions(), setup.attributes(), argv.data(), environment.data());
    // posix_spawnp returns the error number itself rather than setting errno.
    if (spawned != 0) return fail(system_error(spawned));
    Child child(pid);
    // The parent's copies of the runner's ends must go: while from_runner.write is open here,
    // reading never reaches the end of the output, and every run would last until the deadline.
    to_runner.read.reset();
    from_runner.write.reset();
    set_non_blocking(to_runner.write.get());
    set_non_blocking(from_runner.read.get());

    // One deadline covers both the transfer and the wait for the exit.
    const Clock::time_point deadline = Clock::now() + time_limit;
    const auto timed_out = [&] {
        return fail(ProtocolError::unavailable("external embedding runner timed out after " +
                                               std::to_string(time_limit.count()) + " ms"));
    };
    std::string output;
    std::size_t written = 0;
    std::array<char, 16384> buffer;
    while (to_runner.write.open() || from_runner.read.open()) {
        if (Clock::now() >= deadline) return timed_out();
        std::array<pollfd, 2> watched{};
        nfds_t count = 0;
        if (to_runner.write.open()) watched[count++] = {to_runner.write.get(), POLLOUT, 0};
        if (from_runner.read.open()) watched[count++] = {from_runner.read.get(), POLLIN, 0};
        const int ready = ::poll(watched.data(), count, milliseconds_until(deadline));
        if (ready < 0 && errno != EINTR) return fail(system_error(errno));
        if (ready <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            // Hang-ups and errors count as ready too; the write or read that follows tells what
            // happened.
            if (watched[i].revents == 0) continue;
            if (watched[i].fd == to_runner.write.get()) {
                const ssize_t n = ::write(watched[i].fd, input.data() + written, input.size() - written);
                // A runner that stops reading early is not our failure.
                if (n < 0 && errno != EAGAIN && errno != EINTR) to_runner.write.reset();
                if (n > 0) written += static_cast<std::size_t>(n);
                // Closing is how the runner learns that its input is complete. For an empty input
                // the first write returns 0, which already equals the size, and the pipe closes at
                // once.
                if (written == input.size()) to_runner.write.reset();
            } else {
                const ssize_t n = ::read(watched[i].fd, buffer.data(), buffer.size());
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    from_runner.read.reset();
                } else if (n > 0) {
                    output.append(buffer.data(), static_cast<std::size_t>(n));
                    // Tested after each append, so output of exactly kMaxRunnerOutput bytes passes
                    // and at most one buffer is held beyond it.
                    if (output.size() > kMaxRunnerOutput)
                        return fail(ProtocolError::unavailable("external embedding runner wrote more than " +
                                                               std::to_string(kMaxRunnerOutput) + " bytes"));
                }
            }
        }
    }
    // A closed output does not mean the runner has ended, so its status is polled every 2 ms under
    // the same deadline.
    for (;;) {
        QL_TRY(const std::optional<int> status, child.try_wait());
        if (status) {
            if (*status != 0)
                return fail(ProtocolError::unavailable("external embedding runner exited with an error"));
            return output;
        }
        if (Clock::now() >= deadline) return timed_out();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace quenlatch_store::search
