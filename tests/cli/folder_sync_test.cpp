// A folder keeps committing, through the real program and the daemon it
// starts, whether synchronized or mounted through FUSE: a conflict holds back
// only its own edit, a link the workspace cannot hold is left out and told,
// `unmount` commits what the folder holds, an edit made on an older revision
// never lands on top of a newer one, and a write through a hard link commits
// under every name. The quiet period of FolderSync is long, so that `sync`
// alone commits; WatchedFolder commits on its own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "mount_fixture.hpp"
#include "store/mount/marker.hpp"
#include "support/file_text.hpp"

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

class FolderTest : public cli_test::MountCommands, public ::testing::WithParamInterface<FolderKind> {
protected:
    void SetUp() override {
        if (kind().native && ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        MountCommands::SetUp();
        const Finished mounted = mount();
        ASSERT_EQ(mounted.status, 0) << mounted.err;
    }
    ~FolderTest() override {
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
    // Where the daemon keeps the folder's files: the folder itself, or the
    // backing directory the FUSE helper serves.
    fs::path kept_in() const {
        return kind().native ? quenlatch_store::mount::native_backing(workspace(), folder()) : folder();
    }
    // Waits for `done`, looking again every 50 ms for up to a minute.
    template <typename Done>
    static bool eventually(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

// The quiet period is long: `sync` alone commits.
class FolderSync : public FolderTest {
protected:
    FolderSync() {
        quiet_ms_ = "600000";
        longest_ms_ = "600000";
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

// The daemon commits on its own after the fixture's short quiet period.
using WatchedFolder = FolderTest;

// A person's edit that no scan of the folder saw before someone else
// committed the same file (made here through a name outside the folder, so
// that no event of the folder names it): the refresh after that commit
// leaves the file, and the edit is held as a conflict instead of landing on
// top of the other commit later.
TEST_P(WatchedFolder, AnEditMadeOnAnOlderRevisionIsHeldNotCommittedOnTop) {
    shell("printf base > shared.txt");
    ASSERT_TRUE(eventually([&] { return published()["shared.txt"] == "file:420:base"; }));
    const fs::path person = root_ / "person.txt";
    fs::create_hard_link(kept_in() / "shared.txt", person);
    std::ofstream(person) << "mine";

    write_elsewhere("shared.txt", "theirs");
    const std::uint64_t agent = head();
    const auto refreshed = [&] {
        const auto registry = quenlatch_store::mount::read_mount_registry(kept_in());
        return registry && registry->revision >= agent;
    };
    ASSERT_TRUE(eventually(refreshed));
    EXPECT_EQ(sync(), "committed");  // a walk of the whole folder
    EXPECT_EQ(published()["shared.txt"], "file:420:theirs");
    EXPECT_EQ(test_support::read_file_text(person), "mine");
    EXPECT_EQ(open_conflicts(), 1u);
}

// A write through one name of a file with two commits under both, whether
// the events name that name (a synchronized folder) or the first one (the
// FUSE helper opens every name of a file through the first).
TEST_P(WatchedFolder, AWriteThroughAHardLinkCommitsUnderEveryName) {
    shell("printf 'v1\\n' > a.txt");
    ASSERT_TRUE(eventually([&] { return published()["a.txt"] == "file:420:v1\n"; }));
    shell("ln a.txt b.txt");
    ASSERT_TRUE(eventually([&] { return published()["b.txt"] == "file:420:v1\n"; }));
    shell("printf 'v2\\n' >> b.txt");
    const auto both = [&] {
        const FlatTree head = published();
        return head.contains("a.txt") && head.at("a.txt") == "file:420:v1\nv2\n" && head.contains("b.txt") &&
               head.at("b.txt") == "file:420:v1\nv2\n";
    };
    EXPECT_TRUE(eventually(both)) << published()["a.txt"] << " / " << published()["b.txt"];
}

INSTANTIATE_TEST_SUITE_P(Folders, WatchedFolder, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Folders, FolderSync, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

}  // namespace
