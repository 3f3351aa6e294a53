// A folder keeps committing, through the real program and the daemon it
// starts, whether synchronized or mounted through FUSE: a conflict holds back
// only its own edit, a link the workspace cannot hold is left out and told,
// and `unmount` commits what the folder holds. The quiet period is long here,
// so that `sync` alone commits.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "mount_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;
using store_test::FlatTree;

// How a kind of folder is mounted, and what its commits and unmount answer.
struct FolderKind {
    std::string name;
    std::vector<std::string> mount;
    std::string committed_mode;
    std::string unmounted_text;
    bool native = false;
};

// Named so in the test list.
void PrintTo(const FolderKind& kind, std::ostream* out) { *out << kind.name; }

const FolderKind kSynchronized{"Synchronized", {"mount"}, "synchronized-directory",
                               "synchronized directory detached; plaintext was not deleted", false};
const FolderKind kFuseMount{"FuseMount", {"mount", "--native"}, "loopback-nfs-v3",
                            "native mount unmounted; edits committed at revision", true};

class FolderSync : public cli_test::MountCommands, public ::testing::WithParamInterface<FolderKind> {
protected:
    FolderSync() {
        quiet_ms_ = "600000";
        longest_ms_ = "600000";
    }
    void SetUp() override {
        if (kind().native && ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        MountCommands::SetUp();
        const Finished mounted = mount();
        ASSERT_EQ(mounted.status, 0) << mounted.err;
    }
    ~FolderSync() override {
        if (!kind().native) return;
        run({"shutdown"});
        // A mount left by a failed test must not outlive it.
        if (cli_test::listed_in_mount_table(folder()))
            (void)std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str());
    }
    const FolderKind& kind() const { return GetParam(); }
    Finished mount() const {
        std::vector<std::string> words = kind().mount;
        words.insert(words.end(), {"--destination", folder().string()});
        return run(std::move(words));
    }

    // The mode of the sync's answer: the folder's own when it committed, or "conflict".
    std::string sync() const {
        const Finished synced = run({"sync", "--destination", folder().string()});
        EXPECT_EQ(synced.status, 0) << synced.err;
        const auto answer = nlohmann::json::parse(synced.out, nullptr, false);
        const std::string mode = answer["data"].value("mode", "");
        return mode == kind().committed_mode ? "committed" : mode;
    }
    // A file written through the program, not the folder.
    void write_elsewhere(const std::string& path, const std::string& text) const {
        const fs::path file = root_ / "elsewhere.txt";
        std::ofstream(file) << text;
        const Finished written = run({"write", path, "--file", file.string()});
        ASSERT_EQ(written.status, 0) << written.err;
    }
    FlatTree published() const {
        auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
        return opened ? store_test::tree_view(*opened) : FlatTree{};
    }
    std::string in_folder(const std::string& path) const {
        std::ifstream in(folder() / path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the daemon wrote into the folder shows through a FUSE mount once
    // the kernel's cached names and pages of it expire.
    std::string shown_in_folder(const std::string& path, const std::string& expected) const {
        std::string text = in_folder(path);
        for (int i = 0; i < 200 && text != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            text = in_folder(path);
        }
        return text;
    }
    std::size_t open_conflicts() const {
        const auto listed = nlohmann::json::parse(run({"conflicts"}).out, nullptr, false);
        std::size_t open = 0;
        for (const auto& conflict : listed["data"])
            if (!conflict.contains("resolved_by") || conflict["resolved_by"].is_null()) ++open;
        return open;
    }
    // An edit of a.txt in the folder that collides with a write through the
    // program; answers the conflict that holds it.
    std::string held_edit() {
        shell("printf base > a.txt");
        EXPECT_EQ(sync(), "committed");
        shell("printf mine > a.txt");
        write_elsewhere("a.txt", "theirs");
        const Finished synced = run({"sync", "--destination", folder().string()});
        EXPECT_EQ(synced.status, 0) << synced.err;
        const auto held = nlohmann::json::parse(synced.out, nullptr, false);
        EXPECT_EQ(held["data"]["mode"], "conflict") << held.dump();
        const std::string message = held["data"].value("message", "");
        const std::string lead = "Local edits preserved as conflict ";
        EXPECT_TRUE(message.starts_with(lead)) << message;
        return message.substr(lead.size(), 36);
    }
};

TEST_P(FolderSync, AConflictHoldsBackOnlyTheCollidingEditUntilItIsResolved) {
    const std::string conflict = held_edit();

    // The rest of the folder commits; the held edit stays in the folder and
    // is not held again by every later sync.
    shell("printf new > b.txt && mkdir -p d && printf deep > d/c.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(sync(), "committed");
    FlatTree head = published();
    EXPECT_EQ(head["b.txt"], "file:420:new");
    EXPECT_EQ(head["d/c.txt"], "file:420:deep");
    EXPECT_EQ(head["a.txt"], "file:420:theirs");
    EXPECT_EQ(in_folder("a.txt"), "mine");
    EXPECT_EQ(open_conflicts(), 1u);

    // Resolved: the folder shows the outcome and commits as before.
    const fs::path merged = root_ / "merged.txt";
    std::ofstream(merged) << "merged";
    const Finished resolved = run({"resolve", conflict, "--path", "a.txt", "--file", merged.string()});
    ASSERT_EQ(resolved.status, 0) << resolved.err;
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(shown_in_folder("a.txt", "merged"), "merged");
    shell("printf later > a.txt && printf more > e.txt");
    EXPECT_EQ(sync(), "committed");
    head = published();
    EXPECT_EQ(head["a.txt"], "file:420:later");
    EXPECT_EQ(head["e.txt"], "file:420:more");
    EXPECT_TRUE(settles(folder()));
    EXPECT_EQ(open_conflicts(), 0u);
}

TEST_P(FolderSync, ADiscardedConflictGivesTheFolderTheHeadBack) {
    const std::string conflict = held_edit();
    ASSERT_EQ(run({"conflicts", "--discard", conflict}).status, 0);
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(shown_in_folder("a.txt", "theirs"), "theirs");
    shell("printf again > a.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()["a.txt"], "file:420:again");
    EXPECT_EQ(open_conflicts(), 0u);
}

TEST_P(FolderSync, ALinkTheWorkspaceCannotHoldIsLeftOutAndToldOnce) {
    shell("mkdir -p d real && printf one > d/f.txt && printf two > real/g.txt");
    EXPECT_EQ(sync(), "committed");

    // A link out of the workspace, and a committed folder replaced by a link.
    shell("ln -s /etc/passwd pw && rm -r d && ln -s real d && printf kept > other.txt");
    EXPECT_EQ(sync(), "committed");
    shell("printf more > more.txt");
    EXPECT_EQ(sync(), "committed");

    FlatTree head = published();
    EXPECT_FALSE(head.contains("pw"));
    EXPECT_EQ(head["d"], "link:real");
    EXPECT_FALSE(head.contains("d/f.txt"));
    EXPECT_EQ(head["other.txt"], "file:420:kept");
    EXPECT_EQ(head["more.txt"], "file:420:more");
    EXPECT_EQ(fs::read_symlink(folder() / "pw"), "/etc/passwd");

    const auto overview = nlohmann::json::parse(run({"overview", "--destination", folder().string()}).out, nullptr, false);
    const std::string told = "link pw is left out of the folder's commits: symlink escapes the workspace root";
    EXPECT_EQ(overview["error"], told) << overview.dump();
    std::ifstream log(workspace() / "daemon.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    std::size_t times = 0;
    for (std::size_t at = logged.find(told); at != std::string::npos; at = logged.find(told, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << logged;

    // Gone from the folder, gone from the report.
    shell("rm pw");
    EXPECT_EQ(sync(), "committed");
    const auto cleared = nlohmann::json::parse(run({"overview", "--destination", folder().string()}).out, nullptr, false);
    EXPECT_TRUE(cleared["error"].is_null()) << cleared.dump();
}

TEST_P(FolderSync, UnmountCommitsTheLastEditsAndTheFolderMountsAgain) {
    shell("printf late > late.txt");
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find(kind().unmounted_text), std::string::npos) << unmounted.out;
    EXPECT_EQ(published()["late.txt"], "file:420:late");

    // Detached (and, left as plain files, edited), mounted again: the edit
    // made meanwhile commits, and the folder follows the head again.
    if (!kind().native) shell("printf offline > offline.txt");
    write_elsewhere("remote.txt", "from elsewhere");
    const Finished mounted = mount();
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    if (!kind().native) {
        EXPECT_EQ(published()["offline.txt"], "file:420:offline");
    }
    EXPECT_EQ(shown_in_folder("remote.txt", "from elsewhere"), "from elsewhere");
    shell("printf synced > synced.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_TRUE(settles(folder()));
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderSync, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

}  // namespace
