/*
 * Runs a child process and collects what it prints and how it ended. Two pipes are opened,
 * posix_spawn starts the child with their write ends as its standard output and error, and the
 * parent reads both through poll until they end or the deadline passes. Only then is the child
 * reaped, which yields the exit status.
 */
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

// Waits again when a signal interrupts waitpid. A wait status is not negative, so -1 marks a
// failure, with errno still set for the caller.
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
    int output_ends[2];
    if (::pipe2(output_ends, O_CLOEXEC) != 0) return fail(errno_error(errno));
    FileDescriptor output_reader(output_ends[0]);
    FileDescriptor output_writer(output_ends[1]);
    int error_ends[2];
    if (::pipe2(error_ends, O_CLOEXEC) != 0) return fail(errno_error(errno));
    FileDescriptor error_reader(error_ends[0]);
    FileDescriptor error_writer(error_ends[1]);

    // The child carries out file actions in the order added: the pipe ends must be on 1 and 2
    // before everything from 3 up is closed.
    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, output_writer.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions, error_writer.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // The pointers borrow the strings in argv; the null at the end is how exec finds the end of
    // the list.
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does a plain path lookup, with no search
    // through PATH.
    if (const int error = ::posix_spawn(&pid, arguments[0], &setup.actions, &setup.attributes, arguments.data(), environ);
        error != 0)
        return fail(errno_error(error));
    // While the parent held a write end, the reads below would never see the end of the stream.
    output_writer.close();
    error_writer.close();

    ProgramOutcome outcome;
    const auto deadline = time_limit ? std::optional(Clock::now() + *time_limit) : std::nullopt;
    // Both streams are read until they end, so that neither fills and stalls the program.
    pollfd streams[2] = {{output_reader.get(), POLLIN, 0}, {error_reader.get(), POLLIN, 0}};
    std::string* texts[2] = {&outcome.output, &outcome.error_output};
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        int wait_ms = -1;
        if (deadline) {
            // Rounded up, so 0.3 ms left counts as 1 ms and not as 0, which would kill the program
            // early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            wait_ms = static_cast<int>(left);
        }
        const int polled = ::poll(streams, 2, wait_ms);
        if (polled <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, because a closed pipe may report only POLLHUP; the read then
            // returns 0 and ends that stream.
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[1024];
            const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                streams[i].fd = -1;  // ended; poll skips negative descriptors
            else
                texts[i]->append(buffer, static_cast<std::size_t>(got));
        }
    }
    const int status = wait_for(pid);
    if (status < 0) return fail(errno_error(errno));
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace quenlatch_platform
