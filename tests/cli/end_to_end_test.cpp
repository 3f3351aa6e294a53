#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

namespace {

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built program as a child process with only the given environment.
Finished run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    EXPECT_EQ(pipe(out_pipe.data()), 0);
    EXPECT_EQ(pipe(err_pipe.data()), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);

    std::vector<std::string> words = {OLTO_DRIVE_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, OLTO_DRIVE_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    Finished run;
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn failed: " << spawned;
        return run;
    }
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

TEST(Program, HelpAndVersionGoToStandardOutput) {
    const Finished help = run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Durable, revisioned local workspaces for agents\n"));
    EXPECT_EQ(help.err, "");

    const Finished version = run_program({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "olto-drive 0.2.0\n");
    EXPECT_EQ(version.err, "");

    const Finished nested = run_program({"boxes", "exec", "--help"});
    EXPECT_EQ(nested.status, 0);
    EXPECT_TRUE(nested.out.starts_with("Run a command inside a Box's isolated curated `bin/` PATH environment\n"));
}

TEST(Program, UsageErrorsGoToStandardErrorWithStatusTwo) {
    const Finished usage = run_program({"undo", "--revision", "0x10"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_TRUE(usage.err.starts_with("error: invalid value '0x10' for '--revision <REVISION>'")) << usage.err;

    const Finished group = run_program({"hosted"});
    EXPECT_EQ(group.status, 2);
    EXPECT_EQ(group.out, "");
    EXPECT_TRUE(group.err.starts_with("Hosted Quenlatch Drive sync (")) << group.err;
    EXPECT_NE(group.err.find("  disconnect  Detach the hosted drive configuration"), std::string::npos);

    const Finished nothing = run_program({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.out, "");
    EXPECT_TRUE(nothing.err.starts_with("Durable, revisioned local workspaces for agents\n"));
}

TEST(Program, ParsedCommandsNotBuiltYetFailAtRunTime) {
    const Finished status = run_program({"-w", "/nowhere", "status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.out, "");
    EXPECT_EQ(status.err, "`status` is not available yet\n");

    const Finished exec = run_program({"boxes", "exec", "work", "--", "zsh", "-l"});
    EXPECT_EQ(exec.status, 1);
    EXPECT_EQ(exec.err, "`boxes exec` is not available yet\n");
}

TEST(Program, EnvironmentDefaultsComeFromTheProcessEnvironment) {
    const std::vector<std::string> words = {"restore", "backup.qlb", "new-workspace"};
    EXPECT_EQ(run_program(words).status, 2);
    EXPECT_EQ(run_program(words, {"QUENLATCH_RECOVERY_FILE=key.txt"}).status, 1);
    EXPECT_EQ(run_program({"cloud", "connect"}, {"CLOUDFLARE_ACCOUNT_ID=caf\xC3"}).status, 2);
}

}  // namespace
