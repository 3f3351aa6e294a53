// The workspace directory moved away or removed while its folder is
// mounted, as the real program and daemon see it: the daemon notices at
// once, says so in its log and in the overview asked at the new place, keeps
// serving the folder, and stops when told there; a workspace made at the old
// path never calls the old mount its own.

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include "folder_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::FolderTest;
using cli_test::Finished;

constexpr std::string_view kMovedText = "was moved or removed from ";

class WorkspaceMoved : public FolderTest {
protected:
    fs::path moved() const { return root_ / "ws-moved"; }
    std::string logged_at_new_place() const {
        std::ifstream log(moved() / "daemon.log");
        return std::string(std::istreambuf_iterator<char>(log), {});
    }
};

TEST_P(WorkspaceMoved, TheDaemonSaysSoAndKeepsServingFromTheNewPlace) {
    shell("echo before > before.txt");
    ASSERT_TRUE(settles(folder()));
    fs::rename(workspace(), moved());
    others_.push_back(moved());

    ASSERT_TRUE(eventually([&] { return logged_at_new_place().find(kMovedText) != std::string::npos; }))
        << logged_at_new_place();
    EXPECT_NE(logged_at_new_place().find(moved().string()), std::string::npos) << logged_at_new_place();
    const Finished shown = run_at(moved(), {"overview", "--destination", folder().string()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto overview = nlohmann::json::parse(shown.out, nullptr, false);
    ASSERT_TRUE(overview["error"].is_string()) << shown.out;
    const std::string error = overview["error"];
    EXPECT_NE(error.find(kMovedText), std::string::npos) << error;
    EXPECT_NE(error.find(workspace().string()), std::string::npos) << error;

    // Still served; its edits wait there for a daemon at the new place.
    shell("echo after > after.txt && grep -qx after after.txt");

    // A workspace made at the old path never calls the old mount its own.
    ASSERT_EQ(run({"init"}).status, 0);
    ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, "local owner credential\n").status, 0);
    const auto fresh = nlohmann::json::parse(run({"overview", "--destination", folder().string()}).out, nullptr, false);
    EXPECT_EQ(fresh["mount"]["native"], false) << fresh.dump();
    EXPECT_TRUE(fresh["error"].is_null() || fresh["error"].get<std::string>().find(kMovedText) == std::string::npos)
        << fresh.dump();

    // Stopped where it went, and mounted again from there: nothing was lost.
    const Finished stopped = run_at(moved(), {"shutdown"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    ASSERT_TRUE(eventually([&] { return !cli_test::listed_in_mount_table(folder()); }));
    std::vector<std::string> words = kind().mount;
    words.insert(words.end(), {"--destination", folder().string()});
    const Finished mounted = run_at(moved(), words);
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_TRUE(eventually([&] {
        auto opened = quenlatch_store::sqlite::Workspace::open(moved(), std::nullopt);
        return opened && store_test::tree_view(*opened).contains("after.txt");
    }));
}

// Moved and put back: the daemon says so, and commits the folder again.
TEST_P(WorkspaceMoved, PutBackItCommitsAgain) {
    fs::rename(workspace(), moved());
    ASSERT_TRUE(eventually([&] { return logged_at_new_place().find(kMovedText) != std::string::npos; }));
    fs::rename(moved(), workspace());
    ASSERT_TRUE(eventually([&] { return logged().find("the workspace is back at") != std::string::npos; }))
        << logged();
    EXPECT_TRUE(overview()["error"].is_null()) << overview().dump();
    shell("echo back > back.txt");
    EXPECT_TRUE(settles(folder()));
}

// Removed: the daemon says so in the log it still holds, and leaves the
// path to a workspace made there again, which gets a daemon of its own.
TEST_P(WorkspaceMoved, RemovedItSaysSoAndLeavesThePathToANewWorkspace) {
    const pid_t old_daemon = daemon_pid();
    ASSERT_GT(old_daemon, 0);
    fs::remove_all(workspace());
    const auto held_log = [&] {
        std::ifstream log("/proc/" + std::to_string(old_daemon) + "/fd/2");
        return std::string(std::istreambuf_iterator<char>(log), {});
    };
    ASSERT_TRUE(eventually([&] { return held_log().find("it is gone") != std::string::npos; })) << held_log();
    EXPECT_NE(held_log().find(kMovedText), std::string::npos) << held_log();

    ASSERT_EQ(run({"init"}).status, 0);
    ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, "local owner credential\n").status, 0);
    const Finished status = run({"status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(daemon_pid(), old_daemon);
    ::kill(old_daemon, SIGTERM);
    EXPECT_TRUE(eventually([&] { return ::kill(old_daemon, 0) != 0; }));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WorkspaceMoved, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const auto& info) { return info.param.name; });

}  // namespace
