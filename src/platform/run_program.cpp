#include "platform/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.hpp"

extern char** environ;

namespace quenlatch_platform {

using quenlatch_protocol::fail;
using quenlatch_protocol::Result;

namespace {

using Clock = std::chrono::steady_clock;

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

Result<ProgramOutcome> run_program(const std::vector<std::string>& argv,
                                   std::optional<std::chrono::milliseconds> time_limit) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(errno_error(errno));
    FileDescriptor reader(pipe_ends[0]);
    FileDescriptor writer(pipe_ends[1]);

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, writer.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, arguments[0], &setup.actions, &setup.attributes, arguments.data(), environ);
        error != 0)
        return fail(errno_error(error));
    writer.close();

    ProgramOutcome outcome;
    const auto deadline = time_limit ? std::optional(Clock::now() + *time_limit) : std::nullopt;
    for (;;) {
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            wait_ms = static_cast<int>(left);
        }
        pollfd ready{reader.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait_ms);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) continue;
        char buffer[1024];
        const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        outcome.error_output.append(buffer, static_cast<std::size_t>(got));
    }
    const int status = wait_for(pid);
    if (status < 0) return fail(errno_error(errno));
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace quenlatch_platform
