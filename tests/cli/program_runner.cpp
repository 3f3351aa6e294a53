/*
 * Starts the real program with a given environment, either left running with its output on the
 * caller's descriptor or run to its end with its output collected. Both ways build the argument
 * and environment vectors through Words and redirect the standard streams with spawn file actions.
 * The full run feeds the input first, then drains the output pipes and reaps the child last.
 */
#include "program_runner.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include <fcntl.h>

#include "platform/held_broken_pipe.hpp"
#include "support/sanitizer_env.hpp"

namespace cli_test {

namespace {

// The program's path and `arguments` as an argument vector.
struct Words {
    explicit Words(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : words({OLTO_DRIVE_BINARY}), variables(test_support::with_sanitizer_options(environment)) {
        words.insert(words.end(), arguments.begin(), arguments.end());
        // The pointers are taken only once `words` is complete, as a later insertion could move
        // the strings. They borrow from this object, which must live until posix_spawn returns.
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> words;
    std::vector<std::string> variables;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

}  // namespace

// Returns without waiting, so the caller has to reap the child. `output` is duplicated for the
// child and stays open here.
int start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Words words(arguments, environment);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, OLTO_DRIVE_BINARY, &actions, nullptr, words.argv.data(), words.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return child;
}

Finished run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     const std::string& input, Output output) {
    std::array<int, 2> in_pipe{};
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    // Close-on-exec keeps the child from inheriting the parent's ends; holding the write end of
    // its own input, it would never see that input end. The copies made by dup2 do not carry the
    // flag.
    EXPECT_EQ(pipe2(in_pipe.data(), O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out_pipe.data(), O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err_pipe.data(), O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    switch (output) {
        case Output::Collected:
        case Output::BrokenPipe:
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
            break;
        case Output::Full:
            // Each write to /dev/full fails as if the disk were full.
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
            break;
        case Output::Closed:
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
            break;
    }
    // Nobody reads the pipe: the child's first write to it fails.
    if (output == Output::BrokenPipe) close(out_pipe[0]);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    Words words(arguments, environment);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, OLTO_DRIVE_BINARY, &actions, nullptr, words.argv.data(), words.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends, or the reads below would never reach
    // end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    Finished run;
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn failed: " << spawned;
        close(in_pipe[1]);
        if (output != Output::BrokenPipe) close(out_pipe[0]);
        close(err_pipe[0]);
        return run;
    }
    // Written whole before any output is read: an input larger than a pipe
    // holds is only for a child that reads before it writes much. A child
    // may stop reading early (a refused input); the rest is then dropped.
    {
        // By default, writing to a pipe without a reader raises SIGPIPE, which would end the test
        // process before the error branch below is reached.
        const quenlatch_platform::HeldBrokenPipe held;
        std::string_view rest(input);
        while (!rest.empty()) {
            const ssize_t written = write(in_pipe[1], rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) break;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    close(in_pipe[1]);

    // Both pipes are polled together, so a child that fills one is not stuck while the other is
    // being read.
    std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    int open_streams = 2;
    if (output != Output::Collected) {
        if (output != Output::BrokenPipe) close(out_pipe[0]);
        // poll skips a negative descriptor.
        fds[0].fd = -1;
        --open_streams;
    }
    while (open_streams > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (std::size_t index = 0; index < fds.size(); ++index) {
            // A hangup without data also sets `revents`; the read then returns 0 and the stream is
            // retired.
            if (fds[index].fd < 0 || fds[index].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
            if (got > 0) {
                (index == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[index].fd);
                fds[index].fd = -1;
                --open_streams;
            }
        }
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // A child ended by a signal gives -1, which no exit status can equal.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

}  // namespace cli_test
