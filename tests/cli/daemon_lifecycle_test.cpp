// How commands reach, start and stop a workspace's daemon: many at once, by
// other spellings of the workspace, without the owner's credential, and when
// the daemon cannot start.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "daemon/workspace_lock.hpp"
#include "store/sqlite/connection.hpp"

namespace {

using namespace cli_test;
using quenlatch_daemon::workspace_lock_held;

// The process that holds the workspace, as "daemon.lock" names it.
pid_t daemon_pid(const fs::path& workspace) { return std::stoi(read_text(workspace / "daemon.lock")); }

bool is_daemon(pid_t pid) {
    const std::string command_line = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    return command_line.find(std::string("daemon") + '\0') != std::string::npos;
}

TEST_F(Commands, CommandsStartedTogetherAllReachTheOneDaemon) {
    constexpr int kCommands = 8;
    for (int round = 0; round < 3; ++round) {
        ASSERT_FALSE(workspace_lock_held(workspace()));
        std::vector<Finished> done(kCommands);
        std::vector<std::thread> threads;
        for (int index = 0; index < kCommands; ++index)
            threads.emplace_back([&, index] { done[index] = run({"status"}); });
        for (auto& thread : threads) thread.join();
        for (const Finished& finished : done) EXPECT_EQ(finished.status, 0) << finished.err;
        ASSERT_EQ(run({"shutdown"}).status, 0);
    }
}

// The desktop app stops the daemon at launch while its first `overview`
// runs: the overview waits for the old daemon and is served by a new one.
TEST_F(Commands, AnOverviewRacingAShutdownIsServed) {
    for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(run({"status"}).status, 0);
        Finished overview, shutdown;
        std::thread stopping([&] { shutdown = run({"shutdown"}); });
        overview = run({"overview"});
        stopping.join();
        EXPECT_EQ(shutdown.status, 0) << shutdown.err;
        EXPECT_EQ(overview.status, 0) << overview.err;
        EXPECT_NE(overview.out.find("\"error\": null"), std::string::npos) << overview.out;
    }
}

TEST_F(Commands, OtherSpellingsOfTheWorkspaceReachItsDaemon) {
    fs::create_directories(root_ / "sub");
    fs::create_directory_symlink(workspace(), root_ / "link");
    ASSERT_EQ(run({"status"}).status, 0);
    const pid_t first = daemon_pid(workspace());
    for (const fs::path& spelling : {root_ / "link", root_ / "sub/../ws", root_ / "link/"}) {
        const Finished status = cli_test::run_program({"--workspace", spelling.string(), "status"}, environment());
        EXPECT_EQ(status.status, 0) << spelling << ": " << status.err;
        EXPECT_NE(status.out.find("\"root\": \"" + workspace().string() + "\""), std::string::npos) << status.out;
        EXPECT_EQ(daemon_pid(workspace()), first) << spelling;
    }
    const Finished stopped = cli_test::run_program({"--workspace", (root_ / "link").string(), "shutdown"}, environment());
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_FALSE(workspace_lock_held(workspace()));
}

// The same user may always stop its daemon, even when the daemon could no
// longer admit it; only the daemon writes its pid into the lock file.
TEST_F(Commands, ShutdownStopsTheDaemonWithoutTheCredential) {
    // Starts the daemon and answers its pid, read from the lock file.
    const auto started = [&](const char* how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(run({"status"}).status, 0);
        const pid_t daemon = daemon_pid(workspace());
        EXPECT_TRUE(is_daemon(daemon));
        return daemon;
    };
    {
        const pid_t daemon = started("after logout");
        ASSERT_EQ(run({"auth", "logout"}).status, 0);
        const Finished stopped = run({"shutdown"});
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        EXPECT_FALSE(workspace_lock_held(workspace()));
        EXPECT_FALSE(is_daemon(daemon));  // gone, or a zombie no one reaped yet
        ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, std::string(kCredential) + "\n").status, 0);
    }
    {
        started("keys moved away");
        fs::rename(workspace() / "keys", root_ / "keys-aside");
        const Finished stopped = run({"shutdown"});
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        EXPECT_FALSE(workspace_lock_held(workspace()));
        fs::rename(root_ / "keys-aside", workspace() / "keys");
    }
    {
        // A daemon killed outright leaves its socket; the client that clears
        // it does not put its own pid in the lock file.
        const pid_t daemon = started("killed");
        ASSERT_EQ(::kill(daemon, SIGKILL), 0);
        while (workspace_lock_held(workspace())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(run({"shutdown"}).status, 0);
        EXPECT_EQ(daemon_pid(workspace()), daemon);
    }
}

TEST_F(Commands, ADaemonThatCannotStartSaysWhy) {
    ASSERT_EQ(run({"status"}).status, 0);
    ASSERT_EQ(run({"shutdown"}).status, 0);
    // The chain no longer verifies: the daemon exits at start.
    {
        auto database = quenlatch_store::sqlite::open_connection(workspace() / "workspace.sqlite");
        ASSERT_TRUE(database);
        ASSERT_TRUE(database->execute("UPDATE revisions SET tree_hash = 'tampered' WHERE sequence = 0"));
    }
    const Finished failed = run({"status"});
    EXPECT_EQ(failed.status, 1);
    const std::string expected_start =
        "workspace is unavailable: the local drive helper exited before it was ready (status exit status: 1). See "
        "the workspace daemon.log for details: ";
    EXPECT_TRUE(failed.err.starts_with(expected_start)) << failed.err;
    const std::string reason = failed.err.substr(expected_start.size());
    EXPECT_GT(reason.size(), 1u) << failed.err;
    // The log holds the same reason after an RFC 3339 time.
    const std::string log = read_text(workspace() / "daemon.log");
    const std::string last_line = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_EQ(masked(last_line), "<time> " + masked(reason));
}

}  // namespace
