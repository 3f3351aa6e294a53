// Whatever fails for one entry of a folder while it is read, the rest
// commits and `sync` succeeds: an entry that cannot be read or is too large
// is left out and named with why, and what the head holds there and below
// stays; an entry gone meanwhile is no failure; a path longer than the
// system's own limit for a whole path commits and goes again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "folder_fixture.hpp"
#include "store/checkout/checkout.hpp"
#include "support/child_run.hpp"

// Named, as the test files of a unity build share one unnamed namespace.
namespace folder_entry_failures {

namespace fs = std::filesystem;
using cli_test::Finished;
using cli_test::times_in;
using store_test::FlatTree;

// One entry the folder cannot read or hold: the shell line that makes it so
// in a folder whose head holds what `before` made, the entry as the report
// names it and why, what the head keeps meanwhile, and the line that makes
// it readable again with what the head then holds.
struct Cause {
    std::string before;
    std::string make;
    std::string entry;
    std::string reason;
    FlatTree kept;
    std::string mend;
    FlatTree mended;
};

constexpr const char* kDenied = "it cannot be read (permission denied)";

const std::vector<Cause>& causes() {
    static const std::vector<Cause> table = {
        {"printf old > secret.txt", "printf new > secret.txt && chmod 000 secret.txt", "secret.txt", kDenied,
         {{"secret.txt", "file:420:old"}}, "chmod 644 secret.txt", {{"secret.txt", "file:420:new"}}},
        {"mkdir -p closed/sub && printf a > closed/a.txt && printf b > closed/sub/b.txt",
         "printf c > closed/c.txt && rm closed/a.txt && chmod 000 closed", "closed", kDenied,
         {{"closed/a.txt", "file:420:a"}, {"closed/sub", "dir"}, {"closed/sub/b.txt", "file:420:b"}},
         "chmod 755 closed", {{"closed/c.txt", "file:420:c"}, {"closed/sub", "dir"}, {"closed/sub/b.txt", "file:420:b"}}},
        {"mkdir unlisted && printf d > unlisted/d.txt",
         "printf e > unlisted/e.txt && rm unlisted/d.txt && chmod 300 unlisted", "unlisted", kDenied,
         {{"unlisted/d.txt", "file:420:d"}}, "chmod 755 unlisted", {{"unlisted/e.txt", "file:420:e"}}},
        {"", "truncate -s 4294967297 huge.bin", "huge.bin",
         "it is larger than the largest file the workspace holds (4 GiB, 4294967296 bytes)", {},
         "printf big > huge.bin", {{"huge.bin", "file:420:big"}}},
    };
    return table;
}

// Root reads everything: the folder and the daemon run again as a user who
// does not. A synchronized folder runs as "nobody"; a FUSE mount, which
// needs /dev/fuse (root's alone on a machine like this), as root without the
// power to read past permissions.
template <class Folder>
class AsAnOrdinaryUser : public Folder {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || test_support::in_child_run()) return Folder::SetUp();
        rerun_ = true;
        if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
        if (this->kind().native && ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        const fs::path home = this->root_;
        fs::permissions(home, fs::perms::all);
        const auto child = this->kind().native ? test_support::rerun_without_reading_past_permissions(home)
                                               : test_support::rerun_as_unprivileged_user(home);
        EXPECT_EQ(child.exit_status, 0) << child.output;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    }
    // Whether the test ran in the child: the parent has nothing more to do.
    bool rerun() const { return rerun_; }
    std::string error_shown() const {
        const nlohmann::json shown = this->overview();
        return shown["error"].is_string() ? shown["error"].get<std::string>() : "";
    }

private:
    bool rerun_ = false;
};

class FolderEntryFailures : public AsAnOrdinaryUser<cli_test::FolderSync> {};
class WatchedEntryFailures : public AsAnOrdinaryUser<cli_test::WatchedFolder> {};
// A synchronized folder keeps its files where they are, committed or not.
class NativeUnmount : public cli_test::FolderSync {};

TEST_P(FolderEntryFailures, AnEntryTheFolderCannotReadOrHoldIsLeftOutAndTheRestCommits) {
    if (rerun()) return;
    for (const auto& cause : causes())
        if (!cause.before.empty()) shell(cause.before);
    EXPECT_EQ(sync(), "committed");

    for (const auto& cause : causes()) shell(cause.make);
    shell("printf rest > rest.txt");
    EXPECT_EQ(sync(), "committed");
    FlatTree head = published();
    EXPECT_EQ(head["rest.txt"], "file:420:rest");
    const std::string error = error_shown();
    for (const auto& cause : causes()) {
        const std::string told = "entry " + cause.entry + " is left out of the folder's commits: " + cause.reason;
        EXPECT_EQ(times_in(error, told), 1u) << told << "\n" << error;
        // Nothing below an entry that cannot be read is deleted, nor anything new committed there.
        for (const auto& [path, entry] : cause.kept) EXPECT_EQ(head[path], entry) << path;
        for (const auto& [path, entry] : head)
            EXPECT_TRUE(!path.starts_with(cause.entry + "/") || cause.kept.contains(path)) << path;
    }
    EXPECT_FALSE(head.contains("huge.bin"));

    for (const auto& cause : causes()) shell(cause.mend);
    EXPECT_EQ(sync(), "committed");
    head = published();
    for (const auto& cause : causes()) {
        for (const auto& [path, entry] : cause.mended) EXPECT_EQ(head[path], entry) << path;
        for (const auto& [path, entry] : head)
            EXPECT_TRUE(!path.starts_with(cause.entry + "/") || cause.mended.contains(path)) << path;
    }
    EXPECT_EQ(error_shown(), "");
}

// Writers making and removing files while `sync` runs.
TEST_P(FolderEntryFailures, FilesGoneWhileTheFolderIsReadAreNoFailure) {
    if (rerun()) return;
    shell("mkdir churn && printf steady > steady.txt");
    std::atomic<bool> stop = false;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer)
        writers.emplace_back([&, writer] {
            const fs::path churn = folder() / "churn";
            for (int round = 0; !stop; ++round) {
                const fs::path file = churn / ("f-" + std::to_string(writer) + "-" + std::to_string(round % 50));
                if (const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); fd >= 0) {
                    (void)::write(fd, "x", 1);
                    ::close(fd);
                }
                ::unlink(file.c_str());
                if (round % 7 == 0) {
                    const fs::path directory = churn / ("d-" + std::to_string(writer));
                    ::mkdir(directory.c_str(), 0755);
                    ::rmdir(directory.c_str());
                }
            }
        });
    for (int time = 0; time < 15; ++time) {
        const Finished synced = run({"sync", "--destination", folder().string()});
        EXPECT_EQ(synced.status, 0) << synced.err;
    }
    stop = true;
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()["steady.txt"], "file:420:steady");
    EXPECT_EQ(error_shown(), "");
}

// A file at the end of `components` directories of 200 bytes each, made
// one directory at a time: no single path names it.
std::string make_long_path(const fs::path& root, int components) {
    std::string path;
    int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < components; ++level) {
        const std::string name = std::to_string(level) + std::string(200 - std::to_string(level).size(), 'd');
        EXPECT_EQ(::mkdirat(at, name.c_str(), 0755), 0) << path.size();
        const int below = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = below;
        path += name + "/";
    }
    const std::string name(4089 - path.size(), 'f');
    const int file = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    (void)::write(file, "long", 4);
    ::close(file);
    ::close(at);
    return path + name;
}

TEST_P(FolderEntryFailures, APathLongerThanTheSystemsLimitCommitsAndGoesAgain) {
    if (rerun()) return;
    const std::string path = make_long_path(folder(), 20);
    ASSERT_EQ(path.size(), 4089u);
    ASSERT_GT((folder() / path).native().size(), 4096u);
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()[path], "file:420:long");

    shell("rm -rf 0*");
    EXPECT_EQ(sync(), "committed");
    EXPECT_FALSE(published().contains(path));
    shell("printf after > after.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()["after.txt"], "file:420:after");

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find(kind().unmounted_text), std::string::npos) << unmounted.out;
    const Finished mounted = mount();
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    shell("printf again > again.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()["again.txt"], "file:420:again");
}

// What changed in a directory while it could not be read commits once it can.
TEST_P(WatchedEntryFailures, ADirectoryThatCanBeReadAgainCommitsWhatChangedInIt) {
    if (rerun()) return;
    shell("mkdir closed && printf a > closed/a.txt");
    ASSERT_TRUE(eventually([&] { return published()["closed/a.txt"] == "file:420:a"; }));
    shell("chmod 300 closed && printf c > closed/c.txt && rm closed/a.txt");
    const std::string told = std::string("entry closed is left out of the folder's commits: ") + kDenied;
    ASSERT_TRUE(eventually([&] { return error_shown().find(told) != std::string::npos; })) << error_shown();
    EXPECT_EQ(published()["closed/a.txt"], "file:420:a");
    shell("chmod 755 closed");
    EXPECT_TRUE(eventually([&] {
        FlatTree head = published();
        return head["closed/c.txt"] == "file:420:c" && !head.contains("closed/a.txt");
    }));
    EXPECT_TRUE(eventually([&] { return error_shown().empty(); })) << error_shown();
}

// A native mount's unmount that leaves edits uncommitted in its backing
// directory, where the folder no longer shows them, fails and says where they are.
TEST_P(NativeUnmount, ThatLeavesEditsUncommittedFails) {
    shell("printf late > late.txt");
    std::ofstream(kept_in() / quenlatch_store::sqlite::kCheckoutMarker) << "[1]";
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    EXPECT_NE(unmounted.status, 0) << unmounted.out;
    EXPECT_NE(unmounted.err.find("edits were not committed"), std::string::npos) << unmounted.err;
    EXPECT_NE(unmounted.err.find("remain in " + kept_in().string()), std::string::npos) << unmounted.err;
    EXPECT_TRUE(fs::exists(kept_in() / "late.txt"));
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderEntryFailures, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Folders, NativeUnmount, ::testing::Values(cli_test::kFuseMount),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Folders, WatchedEntryFailures,
                         ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const auto& info) { return info.param.name; });

}  // namespace folder_entry_failures
