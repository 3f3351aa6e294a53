// A synchronized folder keeps committing, through the real program and the
// daemon it starts: a conflict holds back only its own edit, a link the
// workspace cannot hold is left out and told, and `unmount` commits what the
// folder holds. The quiet period is long here, so that `sync` alone commits.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "mount_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;
using store_test::FlatTree;

class FolderSync : public cli_test::MountCommands {
protected:
    FolderSync() {
        quiet_ms_ = "600000";
        longest_ms_ = "600000";
    }
    void SetUp() override {
        MountCommands::SetUp();
        const Finished mounted = run({"mount", "--destination", folder().string()});
        ASSERT_EQ(mounted.status, 0) << mounted.err;
    }

    nlohmann::json sync() const {
        const Finished synced = run({"sync", "--destination", folder().string()});
        EXPECT_EQ(synced.status, 0) << synced.err;
        return nlohmann::json::parse(synced.out, nullptr, false);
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
        EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
        shell("printf mine > a.txt");
        write_elsewhere("a.txt", "theirs");
        const auto held = sync();
        EXPECT_EQ(held["data"]["mode"], "conflict") << held.dump();
        const std::string message = held["data"]["message"].get<std::string>();
        const std::string lead = "Local edits preserved as conflict ";
        EXPECT_TRUE(message.starts_with(lead)) << message;
        return message.substr(lead.size(), 36);
    }
};

TEST_F(FolderSync, AConflictHoldsBackOnlyTheCollidingEditUntilItIsResolved) {
    const std::string conflict = held_edit();

    // The rest of the folder commits; the held edit stays in the folder and
    // is not held again by every later sync.
    shell("printf new > b.txt && mkdir -p d && printf deep > d/c.txt");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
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
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    EXPECT_EQ(in_folder("a.txt"), "merged");
    shell("printf later > a.txt && printf more > e.txt");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    head = published();
    EXPECT_EQ(head["a.txt"], "file:420:later");
    EXPECT_EQ(head["e.txt"], "file:420:more");
    EXPECT_EQ(store_test::folder_view(folder()), published());
    EXPECT_EQ(open_conflicts(), 0u);
}

TEST_F(FolderSync, ADiscardedConflictGivesTheFolderTheHeadBack) {
    const std::string conflict = held_edit();
    ASSERT_EQ(run({"conflicts", "--discard", conflict}).status, 0);
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    EXPECT_EQ(in_folder("a.txt"), "theirs");
    shell("printf again > a.txt");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    EXPECT_EQ(published()["a.txt"], "file:420:again");
    EXPECT_EQ(open_conflicts(), 0u);
}

TEST_F(FolderSync, ALinkTheWorkspaceCannotHoldIsLeftOutAndToldOnce) {
    shell("mkdir -p d real && printf one > d/f.txt && printf two > real/g.txt");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");

    // A link out of the workspace, and a committed folder replaced by a link.
    shell("ln -s /etc/passwd pw && rm -r d && ln -s real d && printf kept > other.txt");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    shell("printf more > more.txt");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");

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
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    const auto cleared = nlohmann::json::parse(run({"overview", "--destination", folder().string()}).out, nullptr, false);
    EXPECT_TRUE(cleared["error"].is_null()) << cleared.dump();
}

TEST_F(FolderSync, UnmountCommitsTheLastEditsAndTheFolderMountsAgain) {
    shell("printf late > late.txt");
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("synchronized directory detached; plaintext was not deleted"), std::string::npos);
    EXPECT_EQ(published()["late.txt"], "file:420:late");

    // Detached, edited, mounted again: the edit made meanwhile commits, and
    // the folder follows the head again.
    shell("printf offline > offline.txt");
    write_elsewhere("remote.txt", "from elsewhere");
    const Finished mounted = run({"mount", "--destination", folder().string()});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_EQ(published()["offline.txt"], "file:420:offline");
    EXPECT_EQ(in_folder("remote.txt"), "from elsewhere");
    shell("printf synced > synced.txt");
    EXPECT_EQ(sync()["data"]["mode"], "synchronized-directory");
    EXPECT_EQ(store_test::folder_view(folder()), published());
}

}  // namespace
