// The speed test's scratch folder in a folder the daemon commits: the pause
// it brings lasts only while its run lives, whatever ends the run. And a
// FUSE mount at its limit of open files: a name it refuses to make is not
// left behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "folder_fixture.hpp"
#include "store/mount/speed_scratch.hpp"

// Named: the unity build puts other files' unnamed namespaces beside this one.
namespace speed_scratch_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_test::Finished;
using cli_test::FolderKind;
using cli_test::FolderTest;
using cli_test::kFuseMount;
using cli_test::kSynchronized;
using quenlatch_store::mount::kSpeedScratchFolder;

bool present(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// `speed --destination folder` stopped while it measures (its scratch
// folder locked and in use), then sent `signal` and let go on: its wait
// status. A run that ends before it is caught is started again.
int interrupted_speed_run(const fs::path& home, const fs::path& folder, int signal) {
    const fs::path lock = folder / kSpeedScratchFolder / "run.lock";
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t run = cli_test::start_program(
            {"speed", "--destination", folder.string()},
            {"HOME=" + home.string(), "OLTO_DRIVE_AUTH_FILE=1", "PATH=/usr/bin:/bin"}, nowhere);
        int status = 0;
        bool ended = false;
        while (!(ended = ::waitpid(run, &status, WNOHANG) == run) && !present(lock))
            std::this_thread::sleep_for(1ms);
        if (ended) continue;
        ::kill(run, SIGSTOP);
        const bool caught = present(lock);
        ::kill(run, caught ? signal : SIGKILL);
        ::kill(run, SIGCONT);
        ::waitpid(run, &status, 0);
        if (!caught) continue;
        ::close(nowhere);
        return status;
    }
    ::close(nowhere);
    ADD_FAILURE() << "every speed run ended before it was caught";
    return 0;
}

class SpeedScratchInFolder : public FolderTest {
protected:
    fs::path scratch() const { return kept_in() / kSpeedScratchFolder; }
};

// A run killed mid-measurement leaves its scratch folder; its lock went with
// it, so the next edit commits on its own and the folder is cleared.
TEST_P(SpeedScratchInFolder, AKilledRunPausesNothing) {
    const int status = interrupted_speed_run(root_ / "home", folder(), SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(present(scratch()));

    shell("printf after > after.txt");
    EXPECT_TRUE(eventually([&] { return published().contains("after.txt"); }));
    EXPECT_TRUE(eventually([&] { return !present(scratch()); }));
    EXPECT_TRUE(overview()["error"].is_null()) << overview().dump();
    shell("printf again > again.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_TRUE(published().contains("again.txt"));

    const Finished measured = run({"speed", "--destination", folder().string()});
    EXPECT_EQ(measured.status, 0) << measured.err;
    EXPECT_FALSE(present(scratch()));
}

// A live run keeps its folder, however long it takes: the daemon that looks
// at it meanwhile takes nothing from it, and the run ends as it would have.
TEST_P(SpeedScratchInFolder, ALiveRunKeepsItsScratchFolder) {
    const fs::path lock = folder() / kSpeedScratchFolder / "run.lock";
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t running = cli_test::start_program(
        {"speed", "--destination", folder().string()},
        {"HOME=" + (root_ / "home").string(), "OLTO_DRIVE_AUTH_FILE=1", "PATH=/usr/bin:/bin"}, nowhere);
    ::close(nowhere);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return present(lock) || ::waitpid(running, &status, WNOHANG) == running; }));
    ::kill(running, SIGSTOP);
    if (!present(lock)) {
        ::kill(running, SIGKILL);
        ::waitpid(running, &status, 0);
        GTEST_SKIP() << "the run ended before it could be held";
    }

    shell("printf during > during.txt");
    EXPECT_EQ(sync(), "committed");
    // The watcher's quiet period passes with the run held.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(present(scratch()));
    ::kill(running, SIGCONT);
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(present(scratch()));
    EXPECT_TRUE(published().contains("during.txt"));
}

INSTANTIATE_TEST_SUITE_P(Folders, SpeedScratchInFolder, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

// The signals that end a program politely end a measurement with its
// scratch folder removed, and then the program, by that signal.
class SpeedRunEndedBy : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        root_ = fs::path("/tmp") / ("qlspeed-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "Drive");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path root_;
};

TEST_P(SpeedRunEndedBy, RemovesItsScratchFolder) {
    const int status = interrupted_speed_run(root_ / "home", root_ / "Drive", GetParam());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_FALSE(present(root_ / "Drive" / kSpeedScratchFolder));
}

INSTANTIATE_TEST_SUITE_P(Signals, SpeedRunEndedBy, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(::sigabbrev_np(info.param)); });

// A FUSE mount whose helper is at its limit of open files refuses what needs
// one more with "Too many open files", and the name it refused is not there,
// in the folder nor in the directory behind it.
class NativeFolderAtItsLimit : public FolderTest {};

TEST_P(NativeFolderAtItsLimit, ARefusedNameIsNotMade) {
    const auto helpers = cli_test::mount_helpers(folder());
    ASSERT_EQ(helpers.size(), 1U);
    const pid_t helper = helpers.begin()->first;
    rlimit kept{};
    ASSERT_EQ(::prlimit(helper, RLIMIT_NOFILE, nullptr, &kept), 0);
    // No descriptor free: whatever the helper lets go, nothing opens.
    const rlimit tight{3, kept.rlim_max};
    ASSERT_EQ(::prlimit(helper, RLIMIT_NOFILE, &tight, nullptr), 0);

    struct Maker {
        std::string kind;
        std::function<int(const fs::path&)> make;
    };
    const std::vector<Maker> makers{
        {"file",
         [](const fs::path& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
             return fd < 0 ? -1 : ::close(fd);
         }},
        {"directory", [](const fs::path& path) { return ::mkdir(path.c_str(), 0755); }},
        {"link", [](const fs::path& path) { return ::symlink("target", path.c_str()); }},
        {"fifo", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0644); }},
    };
    std::vector<std::string> refused;
    for (const auto& maker : makers) {
        const std::string name = maker.kind + "-refused";
        if (maker.make(folder() / name) == 0) continue;
        EXPECT_EQ(errno, EMFILE) << name << ": " << std::strerror(errno);
        refused.push_back(name);
    }
    ASSERT_EQ(refused.size(), makers.size());
    for (const auto& name : refused) EXPECT_FALSE(present(kept_in() / name)) << name;

    ASSERT_EQ(::prlimit(helper, RLIMIT_NOFILE, &kept, nullptr), 0);
    for (const auto& name : refused) EXPECT_FALSE(present(folder() / name)) << name;
    EXPECT_EQ(sync(), "committed");
}

INSTANTIATE_TEST_SUITE_P(Folders, NativeFolderAtItsLimit, ::testing::Values(kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

}  // namespace
}  // namespace speed_scratch_test
