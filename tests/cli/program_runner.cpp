#include "program_runner.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fcntl.h>

#include "support/sanitizer_env.hpp"

namespace cli_test {

Finished run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     const std::string& input) {
    std::array<int, 2> in_pipe{};
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    EXPECT_EQ(pipe2(in_pipe.data(), O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out_pipe.data(), O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err_pipe.data(), O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<std::string> words = {OLTO_DRIVE_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = test_support::with_sanitizer_options(environment);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, OLTO_DRIVE_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    Finished run;
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn failed: " << spawned;
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return run;
    }
    // Small inputs only: they fit the pipe, so writing first cannot block.
    if (!input.empty()) {
        EXPECT_EQ(write(in_pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    close(in_pipe[1]);

    std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (std::size_t index = 0; index < fds.size(); ++index) {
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
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

}  // namespace cli_test
