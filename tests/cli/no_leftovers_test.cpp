// The suite's check for processes it leaves behind, run around commands of
// its own with the real program: a command that stops what it started keeps
// its exit status; a daemon left running, even a hung one holding a FUSE
// mount, is named and stopped, its mount detached, and the run fails.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <thread>

#include "mount_fixture.hpp"
#include "support/file_text.hpp"
#include "support/sanitizer_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_test::listed_in_mount_table;

// The live processes of `program` with `word` among the words of their command line.
std::vector<pid_t> running(const std::string& program, const std::string& word) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::vector<std::string> words;
        for (std::string each; std::getline(cmdline, each, '\0');) words.push_back(each);
        if (!words.empty() && fs::path(words[0]).filename() == program && std::ranges::find(words, word) != words.end())
            found.push_back(std::stoi(name));
    }
    return found;
}

class NoLeftovers : public cli_test::MountCommands {
protected:
    ~NoLeftovers() override {
        // A test that failed halfway still ends what it froze and what it mounted.
        if (froze_) {
            for (pid_t pid : daemons()) ::kill(pid, SIGKILL);
            for (pid_t pid : mount_helpers()) ::kill(pid, SIGKILL);
        }
        if (listed_in_mount_table(folder()))
            (void)std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str());
    }

    // Starts the check around `script`, run by /bin/sh with the program as
    // $0, the workspace as $1, the folder as $2 and this test's root as $3,
    // in the test's private HOME.
    pid_t start_check(const std::string& script) const {
        std::vector<std::string> words = {"python3",         OLTO_NO_LEFTOVERS_SCRIPT, "/bin/sh",
                                          "-c",              script,                   OLTO_DRIVE_BINARY,
                                          workspace().string(), folder().string(),     root_.string()};
        const char* path = std::getenv("PATH");
        std::vector<std::string> variables = test_support::with_sanitizer_options(
            {"HOME=" + (root_ / "home").string(), "OLTO_DRIVE_AUTH_FILE=1", "PATH=" + std::string(path ? path : "")});
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        return spawned == 0 ? pid : -1;
    }
    // The check's exit status and what it said.
    cli_test::Finished finish_check(pid_t pid) const {
        cli_test::Finished finished;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) finished.status = WEXITSTATUS(status);
        finished.err = test_support::read_file_text(log());
        return finished;
    }
    cli_test::Finished check(const std::string& script) const { return finish_check(start_check(script)); }

    std::vector<pid_t> daemons() const { return running("olto-drive", workspace().string()); }
    std::vector<pid_t> mount_helpers() const { return running("olto-drive-mount", folder().string()); }
    fs::path log() const { return root_ / "check.log"; }
    std::string daemon_words() const { return "--workspace " + workspace().string() + " daemon"; }

    bool froze_ = false;
};

TEST_F(NoLeftovers, KeepsTheCommandsStatusAndStopsAndNamesADaemonLeftRunning) {
    struct Case {
        const char* script;
        int status;
        bool leaves_daemon;
    };
    const Case cases[] = {
        {R"("$0" --workspace "$1" status >/dev/null && "$0" --workspace "$1" shutdown >/dev/null)", 0, false},
        {R"("$0" --workspace "$1" status >/dev/null && "$0" --workspace "$1" shutdown >/dev/null; exit 3)", 3, false},
        {R"("$0" --workspace "$1" status >/dev/null; exit 5)", 5, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.script);
        const cli_test::Finished checked = check(item.script);
        EXPECT_EQ(checked.status, item.status) << checked.err;
        if (item.leaves_daemon) {
            EXPECT_NE(checked.err.find("left running by this run"), std::string::npos) << checked.err;
            EXPECT_NE(checked.err.find(daemon_words()), std::string::npos) << checked.err;
        } else {
            EXPECT_EQ(checked.err, "");
        }
        EXPECT_EQ(daemons(), std::vector<pid_t>{});
    }
}

// Frozen, the daemon and its mount helper take no SIGTERM: they are killed,
// and the mount the helper served is detached.
TEST_F(NoLeftovers, AHungDaemonAndItsMountHelperAreKilledAndTheMountDetached) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
    const pid_t checking = start_check(
        R"("$0" --workspace "$1" mount --native --destination "$2" >/dev/null || exit 9
touch "$3/mounted"
tries=0
while [ ! -e "$3/frozen" ] && [ $tries -lt 1200 ]; do sleep 0.1; tries=$((tries + 1)); done)");
    for (int tries = 0; tries < 1200 && !fs::exists(root_ / "mounted"); ++tries) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(root_ / "mounted")) << test_support::read_file_text(log());
    std::vector<pid_t> serving = mount_helpers();
    EXPECT_FALSE(serving.empty());
    const pid_t daemon = daemon_pid();
    // Not 0: that would stop this test's whole process group.
    ASSERT_GT(daemon, 0);
    serving.push_back(daemon);
    froze_ = true;
    for (pid_t pid : serving) EXPECT_EQ(::kill(pid, SIGSTOP), 0);
    std::ofstream(root_ / "frozen").close();

    const cli_test::Finished checked = finish_check(checking);
    EXPECT_EQ(checked.status, 1) << checked.err;
    EXPECT_NE(checked.err.find(daemon_words()), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("olto-drive-mount"), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("detached the FUSE mount at " + folder().string()), std::string::npos) << checked.err;
    EXPECT_FALSE(listed_in_mount_table(folder()));
    EXPECT_EQ(mount_helpers(), std::vector<pid_t>{});
    EXPECT_EQ(daemons(), std::vector<pid_t>{});
}

}  // namespace
