// Synchronized directories on real folders: mounting writes the head and
// both markers, a sync commits the folder's edits and refreshes what nobody
// touched, and a refresh never overwrites an edit, puts back what the folder
// lost or writes through a link.

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/mount/marker.hpp"
#include "store/search/index_counts.hpp"
#include "store/mount/synchronized_directory.hpp"
#include "store/checkout/checkout.hpp"
#include "store/checkout/copy_changes.hpp"
#include "store/sqlite/ids.hpp"
#include "test_support.hpp"
#include "support/file_text.hpp"

namespace store_test {
namespace {

using test_support::read_file_text;
using test_support::write_file_text;

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Operation;

// Only the paths that differ, so that a mismatch of large files reads well.
std::vector<std::string> differences(const FlatTree& a, const FlatTree& b) {
    std::vector<std::string> paths;
    for (const auto& [path, value] : a)
        if (!b.contains(path) || b.at(path) != value) paths.push_back(path);
    for (const auto& [path, value] : b)
        if (!a.contains(path)) paths.push_back(path);
    return paths;
}

#define EXPECT_SAME_TREE(folder_tree, workspace_tree) \
    EXPECT_EQ(differences(folder_tree, workspace_tree), std::vector<std::string>{})

class SynchronizedDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        commit({op::CreateDir{"docs", 0755}, op::Write{"docs/a.md", bytes_of("alpha\n"), 0644},
                op::Write{"run.sh", bytes_of("#!/bin/sh\n"), 0755}, op::Symlink{"link", "docs/a.md"},
                op::Write{"big.bin", quenlatch_protocol::Bytes(200'000, 'b'), 0644}});
    }

    // A commit made elsewhere (by a command, another agent).
    void commit(std::vector<Operation> operations) {
        CommitRequest request;
        request.base_revision = head();
        request.operation_id = value_of(quenlatch_store::sqlite::random_uuid());
        request.actor = {"local-owner", "s", "t", "elsewhere"};
        request.operations = std::move(operations);
        value_of(workspace.commit(std::move(request), Grant::local_owner()));
    }
    std::uint64_t head() { return value_of(workspace.status()).head_revision; }
    quenlatch_protocol::MountStatus sync() { return value_of(workspace.sync_workspace(folder, Grant::local_owner())); }

    TempDir temp;
    Workspace workspace = create_workspace(temp.path() / "ws");
    fs::path folder = temp.path() / "deep" / "Drive";
};

TEST_F(SynchronizedDirectory, MountWritesTheHeadAndBothMarkers) {
    const auto status = value_of(workspace.mount_workspace(folder, "agent-7"));
    EXPECT_EQ(status.mode, "synchronized-directory");
    EXPECT_FALSE(status.mounted);
    EXPECT_TRUE(status.synchronized);
    EXPECT_EQ(status.revision, head());
    EXPECT_EQ(status.destination, folder.string());
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    EXPECT_EQ(fs::status(folder / "run.sh").permissions() & fs::perms::all, fs::perms(0755));

    const std::string expected = R"({"workspace_id":")" + workspace.id() + R"(","revision":1,"actor":"agent-7"})";
    EXPECT_EQ(read_file_text(folder / ".olto-drive-mount.json"), expected);
    EXPECT_EQ(read_file_text(folder / ".quenlatch-checkout.json"),
              R"({"workspace_id":")" + workspace.id() + R"(","base_revision":1,"actor":"agent-7"})");

    // Mounting again is a sync, as the actor this mount names.
    const auto again = value_of(workspace.mount_workspace(folder, "someone-else"));
    EXPECT_EQ(again.mode, "synchronized-directory");
    EXPECT_EQ(value_of(quenlatch_store::mount::read_mount_registry(folder)).actor, "someone-else");
}

TEST_F(SynchronizedDirectory, MountRefusesTheRootAFolderInUseAndAnActorNoCommitCarries) {
    EXPECT_ERROR(workspace.mount_workspace("/", "a"), ErrorKind::Invalid,
                 "workspace directory must be a user-owned non-root directory");
    EXPECT_ERROR(workspace.mount_workspace("", "a"), ErrorKind::Invalid,
                 "workspace directory must be a user-owned non-root directory");
    // Nothing is checked out or taken up as an actor whose commits would all be refused.
    for (const std::string& actor : {std::string(), std::string(257, 'a')}) {
        EXPECT_ERROR(workspace.mount_workspace(folder, actor), ErrorKind::Invalid,
                     "actor must be a bounded non-empty identifier");
        EXPECT_FALSE(fs::exists(folder));
    }
    fs::create_directories(folder);
    write_file_text(folder / "mine.txt", "keep");
    EXPECT_ERROR(workspace.mount_workspace(folder, "a"), ErrorKind::Invalid,
                 "checkout destination must be a new or empty directory");
    EXPECT_EQ(read_file_text(folder / "mine.txt"), "keep");
    EXPECT_FALSE(fs::exists(folder / ".olto-drive-mount.json"));
}

TEST_F(SynchronizedDirectory, SyncCommitsEditsAndBringsTheFolderToHead) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    write_file_text(folder / "docs" / "a.md", "edited\n");
    fs::create_directories(folder / "new" / "deeper");
    write_file_text(folder / "new" / "deeper" / "n.txt", "new file");
    fs::rename(folder / "run.sh", folder / "start.sh");
    fs::remove(folder / "big.bin");
    fs::create_directories(folder / ".git" / "objects");
    write_file_text(folder / ".git" / "HEAD", "ref: main");
    write_file_text(folder / "db.sqlite", "scratch");
    write_file_text(folder / "large.bin", std::string(300'000, 'L'));
    write_file_text(folder / "second.bin", std::string(100'000, 'S'));

    const auto status = sync();
    EXPECT_EQ(status.mode, "synchronized-directory");
    EXPECT_EQ(status.revision, head());
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    const auto last = value_of(workspace.revisions(1)).front();
    EXPECT_EQ(last.actor.actor, "agent-7");
    EXPECT_EQ(last.actor.task, "native-checkout");

    // A write made elsewhere appears; the marker follows the head.
    commit({op::Write{"docs/from-agent.md", bytes_of("hello"), 0600}, op::Delete{"start.sh", false}});
    const auto refreshed = sync();
    EXPECT_EQ(refreshed.revision, head());
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    EXPECT_EQ(value_of(quenlatch_store::mount::read_mount_registry(folder)).revision, head());

    // Nothing to do: still the head, same tree.
    const std::uint64_t before = head();
    EXPECT_EQ(sync().revision, before);
    EXPECT_EQ(head(), before);
}

// More small files than one commit carries inline: the rest are uploaded
// while the folder is collected, and each still becomes a committed,
// indexed document; the connection is durable again for what follows.
TEST_F(SynchronizedDirectory, ManySmallFilesBeyondTheInlineLimitAreCommittedAndIndexed) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    const auto [documents_before, vectors_before] = value_of(quenlatch_store::search::index_counts(workspace.connection()));
    fs::create_directories(folder / "notes");
    for (int i = 0; i < 60; ++i)
        write_file_text(folder / "notes" / ("n" + std::to_string(i) + ".md"),
                        "note " + std::to_string(i) + " " + std::string(10'000, 'a' + i % 26));

    sync();
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    const auto [documents, vectors] = value_of(quenlatch_store::search::index_counts(workspace.connection()));
    EXPECT_EQ(documents, documents_before + 60);
    EXPECT_GT(vectors, vectors_before + 60);
    auto synchronous = value_of(workspace.connection().prepare("PRAGMA synchronous"));
    ASSERT_TRUE(value_of(synchronous.step()));
    EXPECT_EQ(value_of(synchronous.integer(0)), 2);  // FULL
}

// New directories whose files take several commits: every commit after the
// first finds them made, and the head ends as the folder.
TEST_F(SynchronizedDirectory, NewDirectoriesSpanningSeveralCommitsArriveWhole) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    const std::uint64_t before = head();
    for (int i = 0; i < 230; ++i) {
        const fs::path directory = folder / "tree" / (i % 2 == 0 ? "even/deeper" : "odd");
        fs::create_directories(directory);
        write_file_text(directory / ("f" + std::to_string(i) + ".bin"), "file " + std::to_string(i));
    }

    sync();
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    EXPECT_GE(head(), before + 3);
}

TEST_F(SynchronizedDirectory, ALocalEditOfAFileChangedElsewhereIsHeldAsAConflict) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    const auto marker_before = read_file_text(folder / ".olto-drive-mount.json");
    commit({op::Write{"docs/a.md", bytes_of("theirs\n"), 0644}});
    write_file_text(folder / "docs" / "a.md", "mine\n");

    write_file_text(folder / "docs" / "b.md", "beside\n");

    const auto status = sync();
    EXPECT_EQ(status.mode, "conflict");
    EXPECT_TRUE(status.message.starts_with("Local edits preserved as conflict ")) << status.message;
    EXPECT_EQ(read_file_text(folder / "docs" / "a.md"), "mine\n");
    // Only the colliding edit is held; the markers follow what committed.
    const auto registry = value_of(quenlatch_store::mount::read_mount_registry(folder));
    EXPECT_EQ(registry.revision, head());
    ASSERT_EQ(registry.held.size(), 1u);
    EXPECT_EQ(registry.held[0].path, "docs/a.md");
    EXPECT_NE(read_file_text(folder / ".olto-drive-mount.json"), marker_before);
    EXPECT_EQ(tree_view(workspace)["docs/b.md"], "file:420:beside\n");
    EXPECT_EQ(tree_view(workspace)["docs/a.md"], "file:420:theirs\n");
    EXPECT_EQ(sync().mode, "synchronized-directory");
    EXPECT_EQ(value_of(workspace.conflicts()).size(), 1u);
}

TEST_F(SynchronizedDirectory, ABatchRefusedForOneEntryCommitsTheRestAndTheMarkersFollow) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    fs::create_directories(folder / "many");
    for (int i = 0; i < 150; ++i) write_file_text(folder / "many" / ("f" + std::to_string(1000 + i)), "x");
    fs::create_directories(folder / "zz");
    write_file_text(folder / "zz" / "AGENTS.md", "instructions");
    write_file_text(folder / "zz" / "notes.md", "notes");

    // Without the instruct right the batch holding AGENTS.md is refused:
    // split until that entry is found, it alone is left out.
    Grant limited = Grant::local_owner();
    limited.instruct = false;
    EXPECT_EQ(value_of(workspace.sync_workspace(folder, limited)).mode, "synchronized-directory");
    const std::uint64_t committed = head();
    EXPECT_GT(committed, 2u);
    const auto registry = value_of(quenlatch_store::mount::read_mount_registry(folder));
    EXPECT_EQ(registry.revision, committed);
    const quenlatch_store::mount::LeftOutEntry refused{
        "zz/AGENTS.md",
        "the folder's actor agent-7 may not change agent instructions; mount it with `--actor local-owner` to "
        "commit it",
        false};
    EXPECT_EQ(registry.left_out, std::vector{refused});
    FlatTree published = tree_view(workspace);
    EXPECT_EQ(published["many/f1149"], "file:420:x");
    EXPECT_EQ(published["zz/notes.md"], "file:420:notes");
    EXPECT_FALSE(published.contains("zz/AGENTS.md"));

    // Once the cause is gone, it commits and nothing comes back as a conflict.
    EXPECT_EQ(sync().mode, "synchronized-directory");
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    EXPECT_TRUE(value_of(workspace.conflicts()).empty());
}

// An actor under the memory profile writes only below its own folders: an
// entry elsewhere is left out for that reason, not as an agent instruction.
TEST_F(SynchronizedDirectory, AnEntryOutsideAMemoryActorsFoldersIsLeftOutForThatReason) {
    ASSERT_OK(workspace.grant(value_of(Grant::from_profile("memo", "memory"))));
    value_of(workspace.mount_workspace(folder, "memo"));
    fs::create_directories(folder / "notes");
    write_file_text(folder / "notes" / "n.txt", "n");
    write_file_text(folder / "a.txt", "a");

    EXPECT_EQ(sync().mode, "synchronized-directory");
    EXPECT_EQ(tree_view(workspace)["notes/n.txt"], "file:420:n");
    const quenlatch_store::mount::LeftOutEntry refused{
        "a.txt", "memory grant profile only permits writes under memory/ or notes/ (blocked 'a.txt')", false};
    EXPECT_EQ(value_of(quenlatch_store::mount::read_mount_registry(folder)).left_out, std::vector{refused});
}

// A refusal by the database itself, for one entry only (a constraint, here
// raised by a trigger on the workspace's own connection): that entry is left
// out with a text a person can act on, never the database's own, and the
// rest commits; once it can be stored, it commits and the report goes.
TEST_F(SynchronizedDirectory, AnEntryTheDatabaseRefusesIsLeftOutAndTheRestCommits) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    ASSERT_OK(workspace.connection().execute(
        "CREATE TEMP TRIGGER refuse_odd BEFORE INSERT ON main.entries WHEN NEW.path = 'odd.txt' "
        "BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: entries.path'); END;"));
    write_file_text(folder / "odd.txt", "odd");
    write_file_text(folder / "fine.txt", "fine");

    EXPECT_EQ(sync().mode, "synchronized-directory");
    EXPECT_EQ(tree_view(workspace)["fine.txt"], "file:420:fine");
    EXPECT_FALSE(tree_view(workspace).contains("odd.txt"));
    const quenlatch_store::mount::LeftOutEntry refused{
        "odd.txt", "the workspace cannot store it as it is; rename or move it to commit it", false};
    EXPECT_EQ(value_of(quenlatch_store::mount::read_mount_registry(folder)).left_out, std::vector{refused});

    ASSERT_OK(workspace.connection().execute("DROP TRIGGER refuse_odd;"));
    EXPECT_EQ(sync().mode, "synchronized-directory");
    EXPECT_EQ(tree_view(workspace)["odd.txt"], "file:420:odd");
    EXPECT_TRUE(value_of(quenlatch_store::mount::read_mount_registry(folder)).left_out.empty());
}

// An actor that may not write at all refuses the whole commit: that is the
// sync's failure, and no entry is left out for it.
TEST_F(SynchronizedDirectory, AnActorThatMayNotWriteFailsTheSyncWithoutLeavingEntriesOut) {
    Grant viewer = Grant::agent("viewer");
    viewer.write = false;
    ASSERT_OK(workspace.grant(viewer));
    value_of(workspace.mount_workspace(folder, "viewer"));
    write_file_text(folder / "a.txt", "a");
    write_file_text(folder / "b.txt", "b");

    const auto synced = workspace.sync_workspace(folder, Grant::local_owner());
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().kind(), ErrorKind::Permission) << synced.error().message();
    EXPECT_TRUE(value_of(quenlatch_store::mount::read_mount_registry(folder)).left_out.empty());
}

// So does a marker naming an actor that no commit can carry.
TEST_F(SynchronizedDirectory, AnActorNoCommitCarriesFailsTheSyncWithoutLeavingEntriesOut) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    auto registry = value_of(quenlatch_store::mount::read_mount_registry(folder));
    registry.actor.clear();
    ASSERT_OK(quenlatch_store::mount::write_mount_registry(folder, registry));
    write_file_text(folder / "a.txt", "a");

    EXPECT_ERROR(workspace.sync_workspace(folder, Grant::local_owner()), ErrorKind::Invalid,
                 "actor must be a bounded non-empty identifier");
    EXPECT_TRUE(value_of(quenlatch_store::mount::read_mount_registry(folder)).left_out.empty());
    EXPECT_FALSE(tree_view(workspace).contains("a.txt"));
}

// A sync cut short while it rewrites a marker (here: no file may grow, as
// on a full disk; a killed daemon stops at the same point) leaves every
// marker whole, so that the next sync commits what the folder holds.
TEST_F(SynchronizedDirectory, ASyncCutShortLeavesTheMarkersWhole) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    write_file_text(folder / "first.txt", "first");
    sync();
    const std::vector<fs::path> markers{folder / ".olto-drive-mount.json", folder / ".quenlatch-checkout.json",
                                        folder / ".quenlatch-uploads.json"};
    std::vector<std::string> before;
    for (const auto& marker : markers) before.push_back(read_file_text(marker));
    write_file_text(folder / "second.txt", "second");

    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        const auto registry = quenlatch_store::mount::read_mount_registry(folder);
        if (!registry) ::_exit(4);
        const bool synced = workspace.sync_workspace(folder, Grant::local_owner()).has_value();
        const bool registered = quenlatch_store::mount::write_mount_registry(folder, *registry).has_value();
        ::_exit(synced || registered ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    for (std::size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(read_file_text(markers[i]), before[i]) << markers[i];

    EXPECT_EQ(sync().mode, "synchronized-directory");
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    EXPECT_TRUE(tree_view(workspace).contains("second.txt"));
}

TEST_F(SynchronizedDirectory, RefreshKeepsEditsAndNeverWritesThroughALink) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    const std::uint64_t mounted = head();
    commit({op::Write{"docs/a.md", bytes_of("newer\n"), 0644}, op::Write{"docs/added.md", bytes_of("added"), 0644},
            op::Write{"run.sh", bytes_of("#!/bin/sh\nexit 0\n"), 0755}, op::Delete{"big.bin", false}});
    write_file_text(folder / "run.sh", "local edit\n");
    // "docs" now leads somewhere else: nothing may be written there.
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    fs::rename(folder / "docs", temp.path() / "docs-away");
    fs::create_directory_symlink(outside, folder / "docs");

    ASSERT_OK(workspace.refresh_unchanged_directory(folder, mounted, head()));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read_file_text(folder / "run.sh"), "local edit\n");
    EXPECT_FALSE(fs::exists(folder / "big.bin"));
    EXPECT_EQ(value_of(quenlatch_store::mount::read_mount_registry(folder)).revision, head());
    // No temporary file is left behind.
    for (const auto& item : fs::directory_iterator(folder))
        EXPECT_FALSE(item.path().filename().string().starts_with("._")) << item.path();
}

// An edit of a file someone else changed since the folder's base, made
// where no scan looked (a watcher had not named it yet, or it came after the
// scan): the refresh, of a sync or of a pull, leaves it, and it is held as a
// conflict rather than committed on top later.
TEST_F(SynchronizedDirectory, AnEditNoScanSawOfAFileChangedElsewhereIsHeld) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    commit({op::Write{"docs/a.md", bytes_of("theirs\n"), 0644}});
    write_file_text(folder / "docs" / "a.md", "mine\n");
    const auto unseen = quenlatch_store::sqlite::CopyChanges::none();
    EXPECT_EQ(value_of(workspace.sync_workspace(folder, Grant::local_owner(), unseen)).mode, "conflict");

    const std::uint64_t before = head();
    commit({op::Write{"run.sh", bytes_of("theirs\n"), 0755}});
    write_file_text(folder / "run.sh", "mine\n");
    ASSERT_OK(workspace.refresh_unchanged_directory(folder, before, head()));

    EXPECT_EQ(sync().mode, "synchronized-directory");
    EXPECT_EQ(tree_view(workspace)["docs/a.md"], "file:420:theirs\n");
    EXPECT_EQ(tree_view(workspace)["run.sh"], "file:493:theirs\n");
    EXPECT_EQ(read_file_text(folder / "docs" / "a.md"), "mine\n");
    EXPECT_EQ(read_file_text(folder / "run.sh"), "mine\n");
    EXPECT_EQ(value_of(workspace.conflicts()).size(), 2u);
}

// A write through one name of a file with two changes it under both, while
// the events name only one of them (the name written through in a folder,
// the first name where the FUSE helper opens the file): a sync handed that
// one commits both.
TEST_F(SynchronizedDirectory, ASyncOfOneNameOfAHardLinkedFileCommitsEveryName) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    // The first name, the name written through, and the one the sync is handed.
    const std::array<std::string, 3> cases[] = {{"a1", "b1", "a1"}, {"a2", "b2", "b2"}};
    for (const auto& [first, second, named] : cases) {
        SCOPED_TRACE(named);
        write_file_text(folder / first, "v1\n");
        sync();
        fs::create_hard_link(folder / first, folder / second);
        sync();
        std::ofstream(folder / second, std::ios::app) << "v2\n";
        auto changes = quenlatch_store::sqlite::CopyChanges::none();
        changes.add(named, false);
        ASSERT_OK(workspace.sync_workspace(folder, Grant::local_owner(), changes));
        EXPECT_EQ(tree_view(workspace)[first], "file:420:v1\nv2\n");
        EXPECT_EQ(tree_view(workspace)[second], "file:420:v1\nv2\n");
    }
}

// A sync whose scan runs while `rm -r` empties two folders: what the removal
// takes after the scan (held by the base, changed elsewhere since, or found
// new by the scan itself) stays gone through the refresh, so the last `rmdir`
// works and the next sync commits the deletion, or holds it where the file
// was changed elsewhere since. Edits made elsewhere to what the folder still
// holds arrive.
TEST_F(SynchronizedDirectory, TheRefreshAfterACommitNeverPutsBackWhatTheFolderLostSinceTheScan) {
    commit({op::Write{"docs/b.md", bytes_of("bravo\n"), 0644}, op::Write{"docs/c.md", bytes_of("charlie\n"), 0644}});
    value_of(workspace.mount_workspace(folder, "agent-7"));
    const auto registry = value_of(quenlatch_store::mount::read_mount_registry(folder));
    fs::create_directories(folder / "scratch" / "deeper");
    write_file_text(folder / "scratch" / "deeper" / "tmp.txt", "scratch");
    fs::remove(folder / "docs" / "a.md");

    // The scan, then the removal goes on, then the commit lands.
    const CommitRequest request = value_of(workspace.collect_checkout(folder));
    const quenlatch_store::mount::ScannedChanges scanned(request.operations);
    fs::remove(folder / "docs" / "b.md");
    fs::remove(folder / "docs" / "c.md");
    fs::remove_all(folder / "scratch" / "deeper");
    value_of(workspace.commit(request, Grant::local_owner()));
    commit({op::Write{"from-agent.md", bytes_of("hello"), 0644}, op::Write{"run.sh", bytes_of("#!/bin/sh\nexit 0\n"), 0755},
            op::Write{"docs/c.md", bytes_of("changed elsewhere\n"), 0644}});

    ASSERT_OK(quenlatch_store::mount::refresh_folder(workspace, folder, registry, head(), scanned));
    EXPECT_TRUE(fs::is_empty(folder / "docs"));
    EXPECT_TRUE(fs::is_empty(folder / "scratch"));
    EXPECT_EQ(read_file_text(folder / "from-agent.md"), "hello");
    EXPECT_EQ(read_file_text(folder / "run.sh"), "#!/bin/sh\nexit 0\n");
    for (const char* emptied : {"docs", "scratch"}) {
        std::error_code error;
        EXPECT_TRUE(fs::remove(folder / emptied, error)) << emptied << ": " << error.message();
    }

    const auto status = sync();
    EXPECT_EQ(status.mode, "synchronized-directory");
    EXPECT_EQ(status.revision, head());
    FlatTree head_tree = tree_view(workspace);
    for (const char* gone : {"docs/b.md", "scratch", "scratch/deeper/tmp.txt"})
        EXPECT_FALSE(head_tree.contains(gone)) << gone;
    // The removal of a file changed elsewhere since the base is held.
    EXPECT_EQ(head_tree["docs/c.md"], "file:420:changed elsewhere\n");
    EXPECT_EQ(value_of(workspace.conflicts()).size(), 1u);
}

TEST_F(SynchronizedDirectory, AMarkerOfAnotherWorkspaceIsRefusedBeforeAnythingIsTouched) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    write_file_text(folder / ".olto-drive-mount.json", R"({"workspace_id":"other","revision":1,"actor":"a"})");
    write_file_text(folder / "docs" / "a.md", "edited\n");
    EXPECT_ERROR(workspace.sync_workspace(folder, Grant::local_owner()), ErrorKind::Permission,
                 "directory belongs to another workspace");
    EXPECT_ERROR(workspace.refresh_unchanged_directory(folder, 0, head()), ErrorKind::Permission,
                 "directory belongs to another workspace");
    write_file_text(folder / ".olto-drive-mount.json", "[1]");
    const auto broken = workspace.sync_workspace(folder, Grant::local_owner());
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("invalid workspace mount registry: ")) << broken.error().message();
}

TEST_F(SynchronizedDirectory, UnmountRemovesOnlyTheMarker) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    ASSERT_OK(workspace.unmount_workspace(folder));
    EXPECT_FALSE(fs::exists(folder / ".olto-drive-mount.json"));
    EXPECT_TRUE(fs::exists(folder / ".quenlatch-checkout.json"));
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    ASSERT_OK(workspace.unmount_workspace(folder));
    EXPECT_FALSE(quenlatch_store::mount::is_synchronized_directory(workspace.root(), folder, false));
}

// Run by an unprivileged user (as root every file is readable): a directory
// that cannot be read is left out, and nothing in it is committed as deleted.
TEST_F(SynchronizedDirectory, AnUnreadableDirectoryIsLeftOutInsteadOfBeingDeleted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    value_of(workspace.mount_workspace(folder, "agent-7"));
    const std::uint64_t before = head();
    fs::permissions(folder / "docs", fs::perms(0700));
    fs::permissions(temp.path(), fs::perms(0755));
    fs::permissions(temp.path() / "deep", fs::perms(0777));
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.path().parent_path() != folder / "docs" && item.path() != folder / "docs")
            ::chown(item.path().c_str(), 65534, 65534);
    ::chown(folder.c_str(), 65534, 65534);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        if (!workspace.sync_workspace(folder, Grant::local_owner())) ::_exit(1);
        const auto registry = quenlatch_store::mount::read_mount_registry(folder);
        const quenlatch_store::mount::LeftOutEntry docs{"docs", "it cannot be read (permission denied)", false};
        ::_exit(registry && registry->left_out == std::vector{docs} ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(head(), before);
}

// The rows of a query whose columns are texts, each row's columns joined.
std::vector<std::string> rows_of(Connection& connection, const std::string& sql, int columns) {
    auto statement = value_of(connection.prepare(sql));
    std::vector<std::string> rows;
    while (value_of(statement.step())) {
        std::string row;
        for (int column = 0; column < columns; ++column) row.append(value_of(statement.text(column))).push_back('|');
        rows.push_back(std::move(row));
    }
    return rows;
}

// Files are read, sealed and indexed on several threads: the commits are
// those of one thread, each with the same tree, and the index rows the same.
TEST_F(SynchronizedDirectory, SeveralThreadsCommitWhatOneThreadCommits) {
    value_of(workspace.mount_workspace(folder, "agent-7"));
    const fs::path tree = folder / "tree";
    // Written inline and uploaded, indexed and not, across several commits.
    for (int i = 0; i < 260; ++i) {
        const fs::path directory = tree / ("d" + std::to_string(i % 7)) / (i % 3 == 0 ? "deeper" : "");
        fs::create_directories(directory);
        const std::string text(static_cast<std::size_t>(300 + i * 97), static_cast<char>('a' + i % 26));
        write_file_text(directory / ("n" + std::to_string(i) + (i % 4 == 0 ? ".bin" : ".md")),
                        "note " + std::to_string(i) + " " + text);
    }
    write_file_text(tree / "large.txt", std::string(600'000, 'x'));
    fs::create_symlink("d0/n0.bin", tree / "link");

    const auto committed = [&](unsigned threads) {
        workspace.set_parallelism(threads);
        const std::uint64_t before = head();
        sync();
        std::vector<std::string> made = rows_of(
            workspace.connection(), "SELECT tree_hash FROM revisions WHERE sequence > " + std::to_string(before) +
                                        " ORDER BY sequence", 1);
        for (auto& row : rows_of(workspace.connection(),
                                 "SELECT path, quote(chunk_index), model_id, content_id, hex(vector) FROM memory_vec "
                                 "ORDER BY path, chunk_index", 5))
            made.push_back(std::move(row));
        for (auto& row : rows_of(workspace.connection(), "SELECT path, title, body FROM memory_fts ORDER BY path", 3))
            made.push_back(std::move(row));
        return made;
    };
    const auto threaded = committed(4);
    EXPECT_SAME_TREE(folder_view(folder), tree_view(workspace));
    // Out of the folder and back: the same edits again, on the same tree.
    fs::rename(tree, temp.path() / "aside");
    sync();
    fs::rename(temp.path() / "aside", tree);
    const auto single = committed(1);
    EXPECT_EQ(threaded, single);
    EXPECT_GT(value_of(quenlatch_store::search::index_counts(workspace.connection())).documents, 190u);
}

TEST(CommitBatches, EachBatchFitsOneCommitAndCarriesItsDirectories) {
    std::vector<Operation> operations{op::CreateDir{"folder", 0755}};
    for (int i = 0; i < 250; ++i) operations.emplace_back(op::Write{"folder/f" + std::to_string(i), {}, 0644});
    const auto batches = quenlatch_store::mount::commit_batches(std::move(operations));
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 100u);
    EXPECT_EQ(batches[1].size(), 100u);
    EXPECT_EQ(batches[2].size(), 53u);
    for (const auto& batch : batches) EXPECT_EQ(batch.front(), Operation(op::CreateDir{"folder", 0755}));
}

TEST(CommitBatches, DeletesBelowARecursiveDeleteDisappear) {
    const auto batches = quenlatch_store::mount::commit_batches(
        {op::Delete{"a", true}, op::Delete{"a/x", false}, op::Delete{"ab", false}, op::Move{"c", "a2/c"}});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (std::vector<Operation>{op::Delete{"a", true}, op::Delete{"ab", false}, op::Move{"c", "a2/c"}}));
}

// Every spelling of one mount point names its one backing directory; links
// and ".." are not resolved.
TEST(NativeBacking, IsNamedByTheMountPointInOneSpelling) {
    const fs::path a = quenlatch_store::mount::native_backing("/ws", "/home/me/OltoDrive");
    for (const char* same : {"/home/me/OltoDrive/", "/home/me//./OltoDrive"})
        EXPECT_EQ(quenlatch_store::mount::native_backing("/ws", same), a) << same;
    for (const char* other : {"/home/me/OltoDrive2", "/home/me/x/../OltoDrive"})
        EXPECT_NE(quenlatch_store::mount::native_backing("/ws", other), a) << other;
    EXPECT_EQ(a.parent_path(), fs::path("/ws/mounts"));
    EXPECT_EQ(a.filename().string().size(), 64u);
}

}  // namespace
}  // namespace store_test
