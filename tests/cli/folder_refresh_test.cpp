// A refresh that brings a folder up to a head that moved (the undo of the
// revision that removed a directory of many files), cut short by `shutdown`
// or by kill -9: what the folder lacks only because the refresh had not
// written it yet is never committed as deleted, and the next daemon finishes
// the refresh. Both kinds of folder, through the real program and daemon.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "folder_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Enough that the refresh is still writing when it is looked at.
constexpr std::size_t kFiles = 4000;

// The names a folder publishes: not the temporary of a write a kill cut short.
std::size_t entries_in(const fs::path& directory) {
    std::error_code error;
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (!entry.path().filename().string().starts_with("._")) ++found;
    return found;
}

class RefreshedFolder : public cli_test::FolderTest {
protected:
    // Asked of the daemon: a handle of this process beside it would keep its
    // commits waiting.
    std::size_t published_below(const std::string& directory) const {
        const cli_test::Finished listed = run({"ls", directory});
        if (listed.status != 0) return 0;
        const auto entries = nlohmann::json::parse(listed.out, nullptr, false)["data"];
        std::size_t found = 0;
        for (const auto& entry : entries)
            if (entry.value("path", "").starts_with(directory + "/")) ++found;
        return found;
    }

    // The folder with the directory's files taken out by a committed
    // removal, then the undo of that removal under way: the daemon stopped
    // (SIGSTOP) once the refresh has written some of them back.
    void stop_in_the_middle_of_a_refill() {
        fs::create_directories(folder() / "d");
        for (std::size_t i = 0; i < kFiles; ++i) std::ofstream(folder() / "d" / ("f" + std::to_string(i))) << i;
        ASSERT_TRUE(eventually([&] { return published_below("d") == kFiles; }));
        // Gone in one step, so that one revision removes it: moved to a name
        // that is never published.
        fs::rename(folder() / "d", folder() / "node_modules");
        ASSERT_TRUE(eventually([&] { return published_below("d") == 0; }));
        const cli_test::Finished undone = run({"undo", "--revision", std::to_string(head())});
        ASSERT_EQ(undone.status, 0) << undone.err;
        daemon_ = daemon_pid();
        const fs::path refilled = kept_in() / "d";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (entries_in(refilled) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(::kill(daemon_, SIGSTOP), 0);
        const std::size_t written = entries_in(refilled);
        ASSERT_GT(written, 0U) << "the refresh never began";
        ASSERT_LT(written, kFiles) << "the refresh ended before it could be cut short";
    }

    // Whether the folder holds every file of the directory as the head does.
    bool refilled() const {
        if (entries_in(kept_in() / "d") != kFiles) return false;
        for (std::size_t i = 0; i < kFiles; ++i) {
            std::ifstream in(kept_in() / "d" / ("f" + std::to_string(i)));
            if (std::string(std::istreambuf_iterator<char>(in), {}) != std::to_string(i)) return false;
        }
        return true;
    }

    void cut_and_take_up(const std::function<void()>& cut);

    pid_t daemon_ = 0;
};

// The daemon cut short (`cut` ends it), then the folder taken up again by the
// next one: a synchronized folder is watched again at its start, a mount
// comes back with `mount --native`.
void RefreshedFolder::cut_and_take_up(const std::function<void()>& cut) {
    ASSERT_NO_FATAL_FAILURE(stop_in_the_middle_of_a_refill());
    const std::uint64_t undone_at = head();
    cut();
    ASSERT_TRUE(eventually([&] { return ::kill(daemon_, 0) != 0; })) << "the daemon did not end";
    if (kind().native) {
        const cli_test::Finished mounted = mount();
        ASSERT_EQ(mounted.status, 0) << mounted.err;
    } else {
        ASSERT_EQ(run({"status"}).status, 0);
    }
    EXPECT_TRUE(eventually([&] { return refilled(); })) << entries_in(kept_in() / "d") << " of " << kFiles
                                                        << " files in the folder";
    EXPECT_EQ(published_below("d"), kFiles);
    EXPECT_EQ(head(), undone_at) << "the refill was committed as edits of the folder";
}

TEST_P(RefreshedFolder, CutShortByKillLosesNothingOfTheHead) {
    cut_and_take_up([&] { ASSERT_EQ(::kill(daemon_, SIGKILL), 0); });
}

TEST_P(RefreshedFolder, CutShortByShutdownLosesNothingOfTheHead) {
    cut_and_take_up([&] {
        ASSERT_EQ(::kill(daemon_, SIGCONT), 0);
        const cli_test::Finished stopped = run({"shutdown"});
        ASSERT_EQ(stopped.status, 0) << stopped.err;
    });
}

// A quick command meets the daemon refreshing a folder: it is answered while
// the refresh goes on, that the drive is busy with it, never that the daemon
// may be hung.
class BusyDaemon : public cli_test::MountCommands {
protected:
    void SetUp() override {
        MountCommands::SetUp();
        ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
    }
};

TEST_F(BusyDaemon, StatusAnswersWhileAFolderIsRefreshed) {
    // Enough files that their refill outlasts the moment `status` waits.
    constexpr std::size_t kMany = 30000;
    fs::create_directories(root_ / "d");
    for (std::size_t i = 0; i < kMany; ++i) std::ofstream(root_ / "d" / ("f" + std::to_string(i))) << i;
    fs::rename(root_ / "d", folder() / "d");
    ASSERT_EQ(run({"sync", "--destination", folder().string()}).status, 0);
    fs::rename(folder() / "d", folder() / "node_modules");
    ASSERT_EQ(run({"sync", "--destination", folder().string()}).status, 0);
    ASSERT_EQ(run({"undo", "--revision", std::to_string(head())}).status, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (entries_in(folder() / "d") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const cli_test::Finished asked = run({"status"});
    ASSERT_LT(entries_in(folder() / "d"), kMany) << "status waited for the whole refresh";
    EXPECT_EQ(asked.status, 1) << asked.out;
    EXPECT_NE(asked.err.find("the drive is busy committing and refreshing the folder " + folder().string()),
              std::string::npos)
        << asked.err;
    EXPECT_EQ(asked.err.find("hung"), std::string::npos) << asked.err;
}

INSTANTIATE_TEST_SUITE_P(Folders, RefreshedFolder, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const ::testing::TestParamInfo<cli_test::FolderKind>& info) { return info.param.name; });

}  // namespace
