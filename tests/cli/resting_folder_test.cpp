// A watched folder rests once its edits are committed, whether synchronized
// or mounted through FUSE: the daemon's own writes (its markers) never wake
// its watcher, so an idle folder costs nothing, and a file written in pieces
// becomes one revision once the quiet period has passed; nothing wakes the
// daemon or the mount's helper while the folder rests. Markers take the
// process's default permissions, and a user's file named like a temporary
// of a marker is published like any other. The real program and daemon,
// with the default quiet period and longest wait.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <thread>

#include "mount_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;
using store_test::FlatTree;
using namespace std::chrono_literals;

constexpr std::array<const char*, 3> kMarkers = {".olto-drive-mount.json", ".quenlatch-checkout.json",
                                                 ".quenlatch-uploads.json"};

struct FolderKind {
    std::string name;
    bool native = false;
};

void PrintTo(const FolderKind& kind, std::ostream* out) { *out << kind.name; }

const FolderKind kSynchronized{"Synchronized", false};
const FolderKind kFuseMount{"FuseMount", true};

// Processor time a process has used so far, user and system, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string skipped;
    // After the name: state, then ten fields before utime and stime.
    for (int i = 0; i < 11; ++i) fields >> skipped;
    long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// What tells a rewritten file from an untouched one.
struct FileState {
    bool present = false;
    ino_t inode = 0;
    std::int64_t changed_ns = 0;
    mode_t mode = 0;

    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& state, std::ostream* out) {
    if (!state.present) *out << "absent";
    else *out << "inode " << state.inode << ", changed at " << state.changed_ns << " ns, mode 0" << std::oct << state.mode;
}

FileState state_of(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    return {true, status.st_ino, status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec,
            status.st_mode & 07777};
}

class RestingFolder : public cli_test::MountCommands, public ::testing::WithParamInterface<FolderKind> {
protected:
    RestingFolder() {
        quiet_ms_ = "1500";
        longest_ms_ = "10000";
    }
    void SetUp() override {
        if (GetParam().native && ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        MountCommands::SetUp();
        std::vector<std::string> words{"mount", "--destination", folder().string()};
        if (GetParam().native) words.insert(words.begin() + 1, "--native");
        const Finished mounted = run(std::move(words));
        ASSERT_EQ(mounted.status, 0) << mounted.err;
    }
    ~RestingFolder() override {
        run({"shutdown"});
        // A mount left by a failed test must not outlive it.
        if (GetParam().native && cli_test::listed_in_mount_table(folder()))
            (void)std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str());
    }

    // Where the daemon keeps the folder's markers: the folder, or the
    // backing directory of the mount.
    fs::path marker_directory() const {
        if (!GetParam().native) return folder();
        for (const auto& item : fs::directory_iterator(workspace() / "mounts")) return item.path();
        return {};
    }
    std::array<FileState, kMarkers.size()> markers() const {
        std::array<FileState, kMarkers.size()> states;
        for (std::size_t i = 0; i < kMarkers.size(); ++i) states[i] = state_of(marker_directory() / kMarkers[i]);
        return states;
    }
    // Whether the markers stay as they are for two seconds on end, within a
    // generous deadline: the sync that committed has written its last.
    bool markers_settle() const {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        auto seen = markers();
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            const auto now = markers();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since >= 2s) {
                return true;
            }
        }
        return false;
    }
    FlatTree published() const {
        auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
        return opened ? store_test::tree_view(*opened) : FlatTree{};
    }
    // Whether the head holds `path` as `expected` within a generous deadline.
    bool committed(const std::string& path, const std::string& expected) const {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline) {
            const FlatTree head = published();
            if (const auto found = head.find(path); found != head.end() && found->second == expected) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

TEST_P(RestingFolder, AnIdleFolderCostsTheDaemonNothingAndRewritesNoMarker) {
    shell("printf edit > a.txt");
    ASSERT_TRUE(committed("a.txt", "file:420:edit"));
    ASSERT_TRUE(markers_settle());
    const pid_t daemon = daemon_pid();
    ASSERT_GT(daemon, 0);
    const auto before = markers();
    ASSERT_TRUE(before[0].present);
    std::vector<pid_t> serving{daemon};
    for (const auto& [helper, words] : cli_test::mount_helpers(folder())) serving.push_back(helper);
    ASSERT_EQ(serving.size(), GetParam().native ? 2U : 1U);
    const double cpu_before = cpu_seconds(daemon);
    const long switches_before = cli_test::context_switches(serving);

    // Ten idle seconds are what is measured here.
    std::this_thread::sleep_for(10s);

    // A daemon that rewrote its markers and synced again in a loop spent a
    // fifth of a core or more.
    const double spent = cpu_seconds(daemon) - cpu_before;
    EXPECT_LT(spent, 0.2) << "seconds of processor time while idle";
    // Nor does a timer with nothing to do wake the daemon or the mount's helper.
    // ThreadSanitizer's runtime adds a thread to every process that wakes ten
    // times a second, which no count of the process's threads can tell apart.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LE(cli_test::context_switches(serving) - switches_before, 1) << "wake-ups while idle";
#endif
    const auto after = markers();
    for (std::size_t i = 0; i < kMarkers.size(); ++i) EXPECT_EQ(after[i], before[i]) << kMarkers[i];
}

TEST_P(RestingFolder, AFileWrittenInPiecesBecomesOneRevision) {
    // The watcher has synced once before the pieces come.
    shell("printf edit > a.txt");
    ASSERT_TRUE(committed("a.txt", "file:420:edit"));
    const std::uint64_t start = head();

    shell("for i in 1 2 3 4 5 6 7 8; do printf \"piece $i;\" >> pieces.txt; sleep 0.25; done");
    const std::string whole = "piece 1;piece 2;piece 3;piece 4;piece 5;piece 6;piece 7;piece 8;";
    ASSERT_TRUE(committed("pieces.txt", "file:420:" + whole));
    EXPECT_EQ(head(), start + 1);
}

TEST_P(RestingFolder, AUsersFileNamedLikeAMarkersTemporaryIsPublished) {
    shell("printf mine > .quenlatch-checkout.json.tmp && printf ours > .olto-drive-mount.json.tmp");
    EXPECT_TRUE(committed(".quenlatch-checkout.json.tmp", "file:420:mine"));
    EXPECT_TRUE(committed(".olto-drive-mount.json.tmp", "file:420:ours"));
}

INSTANTIATE_TEST_SUITE_P(Folders, RestingFolder, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

// The same folders mounted by a daemon started under a narrow umask.
class RestingFolderUnderNarrowUmask : public RestingFolder {
protected:
    void SetUp() override {
        saved_ = ::umask(077);
        RestingFolder::SetUp();
    }
    ~RestingFolderUnderNarrowUmask() override { ::umask(saved_); }

    mode_t saved_ = 022;
};

TEST_P(RestingFolderUnderNarrowUmask, MarkersTakeTheProcesssDefaultPermissions) {
    shell("printf edit > a.txt");
    ASSERT_TRUE(committed("a.txt", "file:384:edit"));
    for (std::size_t i = 0; i < kMarkers.size(); ++i) {
        const FileState marker = state_of(marker_directory() / kMarkers[i]);
        ASSERT_TRUE(marker.present) << kMarkers[i];
        EXPECT_EQ(marker.mode, 0600u) << kMarkers[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, RestingFolderUnderNarrowUmask, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

}  // namespace
