// Forward undo against a real workspace: round trips back to the earlier
// tree hash, the request it commits, its refusals, and history pruned the
// way garbage collection prunes it.

#include <gtest/gtest.h>


#include "store/patch/file_operation.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/undo/undo_sources.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Operation;
using quenlatch_protocol::Receipt;
using quenlatch_protocol::Revision;
using quenlatch_store::patch::upload_whole;
using quenlatch_store::undo::net_effect;
using quenlatch_store::undo::undo_sources;

// Throws std::bad_variant_access when the outcome is not Committed. The reference points into the
// receipt, so with a temporary receipt the caller must copy the revision, or read from it, within
// the same statement.
const Revision& committed(const Receipt& receipt) {
    return std::get<quenlatch_protocol::CommitOutcome::Committed>(receipt.outcome).revision;
}

// Gives each test an empty workspace whose head is revision 0, so its first commit is revision 1.
// The helpers unwrap results with value_of, so an unexpected error ends the test through an
// exception.
class UndoTest : public ::testing::Test {
protected:
    std::string tree_hash() { return value_of(workspace.status()).tree_hash; }
    std::uint64_t head() { return value_of(workspace.status()).head_revision; }
    // The default actor leaves task and summary empty, which lets undo fill them in.
    Receipt undo(std::uint64_t revision, quenlatch_protocol::Actor actor = {"local-owner", "s", "", ""}) {
        return value_of(workspace.undo_revision(revision, std::move(actor), Grant::local_owner()));
    }
    Bytes read(std::string_view path) { return value_of(workspace.read(path, std::nullopt)).bytes; }

    // The paths whose entries differ between the trees at r − 1 and r.
    std::vector<std::string> tree_difference(std::uint64_t revision) {
        // Needs a revision of at least 1, as the subtraction is unsigned and would wrap at 0.
        const auto before = value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), revision - 1));
        const auto after = value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), revision));
        // The first loop finds removed and altered paths, the second finds added ones. The set
        // yields them sorted, and the vector comparison with effect_paths depends on that order.
        std::set<std::string> paths;
        for (const auto& [path, entry] : before)
            if (!after.contains(path) || after.at(path) != entry) paths.insert(path);
        for (const auto& [path, entry] : after)
            if (!before.contains(path)) paths.insert(path);
        return {paths.begin(), paths.end()};
    }
    // Takes the paths from the stored changes rather than from the trees, so it gives an
    // independent answer to check against tree_difference.
    std::vector<std::string> effect_paths(std::uint64_t revision) {
        std::vector<std::string> paths;
        for (const auto& item : value_of(undo_sources(workspace.connection(), revision))) paths.push_back(item.first);
        return paths;
    }

    // Declared before the workspace so that it is destroyed after it: the directory must outlive
    // the workspace opened inside it.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
};

// Each action, undone, gives back the tree before it; undoing the undo gives
// back the tree after it. The stored changes name exactly the paths whose
// entries the revision changed.
TEST_F(UndoTest, RoundTripsRestoreTheEarlierTree) {
    // 300,000 bytes exceed the 262,144 of the 256 KiB inline budget, so this content can't travel
    // inline in a request.
    const Bytes large = random_bytes(300'000, 1);
    const std::vector<Operation> setup = {
        op::CreateDir{"docs", 0750},         op::CreateDir{"docs/deep", 0700},
        op::Write{"docs/a.md", bytes_of("first"), 0644}, op::Write{"docs/deep/b.md", bytes_of("b"), 0600},
        op::Write{"run.sh", bytes_of("#!/bin/sh\n"), 0755}, op::Symlink{"link", "docs/a.md"},
    };
    struct Case {
        const char* name;
        std::vector<Operation> action;
    };
    // Between them the actions create, overwrite, move, delete and replace one kind of entry with
    // another. In the last case "tmp" comes and goes within a single revision, so only docs/a.md
    // may show up as changed.
    const std::vector<Case> cases = {
        {"write new", {op::Write{"new.txt", bytes_of("new"), 0644}}},
        {"overwrite with mode", {op::Write{"run.sh", bytes_of("changed"), 0700}}},
        {"large overwrite", {op::WriteUpload{"", "", 0644}}},  // filled below
        {"mv tree", {op::Move{"docs", "moved/docs"}}},
        {"rm tree", {op::Delete{"docs", true}}},
        {"mkdir", {op::CreateDir{"fresh", 0755}, op::CreateDir{"fresh/inner", 0755}}},
        {"symlink over file", {op::Delete{"run.sh", false}, op::Symlink{"run.sh", "docs/deep/b.md"}}},
        {"write then remove", {op::Write{"tmp", bytes_of("x"), 0644}, op::Delete{"tmp", false},
                               op::Write{"docs/a.md", bytes_of("second"), 0644}}},
    };
    // Iterates by copy because the large overwrite gets its action inside the loop: its upload
    // must be made in the workspace that the case itself creates.
    for (auto test_case : cases) {
        SCOPED_TRACE(test_case.name);
        TempDir own;
        workspace = create_workspace(own.path());
        commit_at_head(workspace, setup);
        commit_at_head(workspace, {op::WriteUpload{"big.bin", value_of(upload_whole(workspace, large)), 0644}});
        // Committed ahead of the action, so that "moved" belongs to the earlier tree and has to
        // survive the undo.
        if (std::string_view(test_case.name) == "mv tree") commit_at_head(workspace, {op::CreateDir{"moved", 0755}});
        if (std::string_view(test_case.name) == "large overwrite") {
            test_case.action = {op::WriteUpload{"big.bin", value_of(upload_whole(workspace, bytes_of("small"))), 0644}};
        }
        // The hash is taken after all preparation. In most cases setup is revision 1, big.bin 2,
        // the action 3, its undo 4 and the undo of that 5; the move case runs one higher.
        const std::string before = tree_hash();
        const std::uint64_t action = commit_at_head(workspace, test_case.action);
        const std::string after = tree_hash();
        EXPECT_EQ(effect_paths(action), tree_difference(action));

        const std::uint64_t undone = committed(undo(action)).sequence;
        EXPECT_EQ(tree_hash(), before);
        // Matters most for the large overwrite, where "small" had replaced these bytes; in the
        // other cases the file must simply be untouched.
        EXPECT_EQ(read("big.bin"), large);
        // An undo is an ordinary new revision on top of the head, so it can be undone in turn and
        // history only grows.
        EXPECT_EQ(committed(undo(undone)).sequence, undone + 1);
        EXPECT_EQ(tree_hash(), after);
    }
}

TEST_F(UndoTest, TheRequestFollowsThePartOrderAndCompletesTheActor) {
    commit_at_head(workspace, {op::CreateDir{"a", 0750}, op::CreateDir{"a/b", 0700},
                               op::Write{"a/b/f.txt", bytes_of("old"), 0640}, op::CreateDir{"added", 0755},
                               op::Write{"added/x", bytes_of("x"), 0644}});
    // This is revision 2, the number that the expected operation id and actor texts below contain.
    const std::uint64_t removal = commit_at_head(workspace, {op::Delete{"a", true}});
    // Puts a file where the directory stood, so the undo must clear the path before it can
    // recreate "a".
    commit_at_head(workspace, {op::Write{"a", bytes_of("now a file"), 0644}});

    const Revision undone = committed(undo(removal));
    // Only the first eight characters are compared; the rest of the id is left open.
    EXPECT_EQ(undone.operation_id.substr(0, 8), "undo-r2-");
    EXPECT_EQ(undone.actor, (quenlatch_protocol::Actor{"local-owner", "s", "undo-r2", "undo revision 2"}));
    std::vector<std::string> changed;
    // A delete has no entry afterwards, so its path comes from the entry before.
    for (const auto& change : undone.changes)
        changed.push_back(change.operation + " " + (change.after ? change.after->path : change.before->path));
    // The file in the way goes first, then parents are created before their children, and the
    // content is written last.
    EXPECT_EQ(changed, (std::vector<std::string>{"delete a", "create_dir a", "create_dir a/b", "write a/b/f.txt"}));
    // Neither mode is a common default, so a match shows that the recorded modes were restored.
    EXPECT_EQ(value_of(workspace.read_entry("a/b", std::nullopt)).mode, 0700u);
    EXPECT_EQ(value_of(workspace.read_entry("a/b/f.txt", std::nullopt)).mode, 0640u);

    // Children before their parents; a kept task and summary stay.
    const Revision second = committed(undo(1, {"agent", "s", "my task", "my summary"}));
    // Undoing revision 1 removes all that it created. The caller's texts replace the generated
    // "undo-r1" style ones.
    EXPECT_EQ(second.actor.task, "my task");
    EXPECT_EQ(second.actor.summary, "my summary");
    // Listing the removed directory succeeds with no entries; an error would have thrown in
    // value_of.
    EXPECT_FALSE(value_of(workspace.list("added", std::nullopt)).size());
}

TEST_F(UndoTest, Refusals) {
    const auto owner = Grant::local_owner();
    // With the head at 0 the valid range is empty, so even revision 1 is refused.
    EXPECT_ERROR(workspace.undo_revision(1, {"a", "", "", ""}, owner), ErrorKind::Invalid,
                 "cannot undo revision 1; valid range is 1..=0");
    // Revision 1 adds "f" and revision 2 deletes it. The head then already matches the state
    // before revision 1, so undoing that one has nothing left to change and is refused.
    const std::uint64_t added = commit_at_head(workspace, {op::Write{"f", bytes_of("f"), 0644}});
    commit_at_head(workspace, {op::Delete{"f", false}});
    EXPECT_ERROR(workspace.undo_revision(0, {"a", "", "", ""}, owner), ErrorKind::Invalid,
                 "cannot undo revision 0; valid range is 1..=2");
    EXPECT_ERROR(workspace.undo_revision(3, {"a", "", "", ""}, owner), ErrorKind::Invalid,
                 "cannot undo revision 3; valid range is 1..=2");
    EXPECT_ERROR(workspace.undo_revision(added, {"a", "", "", ""}, owner), ErrorKind::Invalid,
                 "revision 1 is already reverted at head revision 2");
    // Creates the same directory twice in one commit, which still counts as one changed path.
    const std::uint64_t same = commit_at_head(workspace, {op::CreateDir{"d", 0755}, op::CreateDir{"d", 0755}});
    EXPECT_EQ(effect_paths(same), std::vector<std::string>{"d"});
    const auto reader = Grant::agent("reader");
    // The revision itself can be undone, so the refusal comes from the grant. Only the kind is
    // checked, not the message.
    EXPECT_EQ(workspace.undo_revision(same, {"reader", "", "", ""}, reader).error().kind(), ErrorKind::Permission);
}

// The head's content is not consulted: later edits of a touched path give
// way to its state before the undone revision.
TEST_F(UndoTest, LaterEditsOfATouchedPathGiveWayToTheEarlierState) {
    commit_at_head(workspace, {op::Write{"a", bytes_of("v1"), 0644}});
    // Only this revision is undone. It found "a" at v1, so v1 returns and v3 is dropped, while
    // "b", which it never touched, stays.
    const std::uint64_t second = commit_at_head(workspace, {op::Write{"a", bytes_of("v2"), 0644}});
    commit_at_head(workspace, {op::Write{"a", bytes_of("v3"), 0600}, op::Write{"b", bytes_of("b"), 0644}});
    undo(second);
    EXPECT_EQ(read("a"), bytes_of("v1"));
    EXPECT_EQ(read("b"), bytes_of("b"));
}

// Small restored files fill the request's inline budget and the rest travel
// as uploads; one revision holds them all.
TEST_F(UndoTest, ManySmallFilesAreRestoredInOneRevision) {
    commit_at_head(workspace, {op::CreateDir{"many", 0755}});
    // Ten commits of 100 files, each 300 bytes long and seeded with its own number, so a mixed-up
    // restore would show in the content. A batch carries 30,000 bytes inline, far below the
    // budget.
    for (int batch = 0; batch < 10; ++batch) {
        std::vector<Operation> writes;
        for (int i = 0; i < 100; ++i)
            writes.push_back(op::Write{"many/f" + std::to_string(batch * 100 + i), random_bytes(300, batch * 100 + i),
                                       0644});
        commit_at_head(workspace, std::move(writes));
    }
    const std::string before = tree_hash();
    const std::uint64_t removal = commit_at_head(workspace, {op::Delete{"many", true}});
    const Revision undone = committed(undo(removal));
    // One change for the directory and one for each of the 1000 files.
    EXPECT_EQ(undone.changes.size(), 1001u);
    EXPECT_EQ(tree_hash(), before);
    EXPECT_EQ(read("many/f999"), random_bytes(300, 999));
    // 873 files fit the 256 KiB inline budget; the other 127 were uploaded.
    EXPECT_EQ(query_integer(workspace.connection(), "SELECT COUNT(*) FROM uploads"), 127);
}

// Entry rows pruned as gc prunes them never make undo delete a file; once the
// content to restore is gone too, undo is refused and nothing changes.
TEST_F(UndoTest, PrunedHistoryNeverTurnsIntoDeletions) {
    commit_at_head(workspace, {op::Write{"a.txt", bytes_of("v1"), 0644}, op::Write{"keep.txt", bytes_of("k"), 0644}});
    const std::uint64_t second = commit_at_head(workspace, {op::Write{"a.txt", bytes_of("v2"), 0644}});
    const std::uint64_t third = commit_at_head(workspace, {op::Write{"b.txt", bytes_of("b"), 0644}});
    // Closed rows below the head, covering no kept revision: a.txt's first version.
    ASSERT_OK(workspace.connection().execute("DELETE FROM entries WHERE valid_to IS NOT NULL AND valid_to < 3"));
    // Comparing trees now would make a.txt look newly created by revision 2, and undoing a
    // creation means deleting the file. The undo below must restore v1 instead.
    EXPECT_TRUE(value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), 1)).count("a.txt") == 0);

    // The stored change still names the entry before revision 2, and that version's content still
    // exists, so the sources can be found without the pruned row.
    ASSERT_OK(undo_sources(workspace.connection(), second));
    const std::uint64_t undone = committed(undo(second)).sequence;
    EXPECT_EQ(read("a.txt"), bytes_of("v1"));
    EXPECT_EQ(read("keep.txt"), bytes_of("k"));
    // Undoing revision 4 brings v2 back, so the refusal checked further down starts from a head
    // that holds v2.
    undo(undone);
    EXPECT_EQ(read("a.txt"), bytes_of("v2"));

    // The first version's content collected as well.
    const std::string v1 = value_of(undo_sources(workspace.connection(), second)).at("a.txt").before->file_version.value();
    // Removes both the tree rows that name the version and the version itself. The stored change
    // of revision 2 still refers to it, which leaves undo with a reference to content that is
    // gone.
    ASSERT_OK(workspace.connection().execute("DELETE FROM entries WHERE file_version = '" + v1 + "'"));
    ASSERT_OK(workspace.connection().execute("DELETE FROM file_versions WHERE id = '" + v1 + "'"));
    const std::string refused =
        "cannot undo revision 2: the content it would restore was removed by garbage collection";
    EXPECT_ERROR(undo_sources(workspace.connection(), second), ErrorKind::Invalid, refused);
    // The head and the file are compared around the refused call to show that it committed
    // nothing.
    const std::uint64_t head_before = head();
    EXPECT_ERROR(workspace.undo_revision(second, {"local-owner", "", "", ""}, Grant::local_owner()), ErrorKind::Invalid,
                 refused);
    EXPECT_EQ(head(), head_before);
    EXPECT_EQ(read("a.txt"), bytes_of("v2"));

    // A revision whose earlier state needs no stored content still undoes.
    committed(undo(third));
    // Revision 3 only added b.txt, so its undo is a deletion that needs no old content. a.txt and
    // keep.txt remain.
    EXPECT_EQ(value_of(workspace.list("", std::nullopt)).size(), 2u);
}

// Works on hand-made changes without a workspace, so it checks the folding of changes by itself.
TEST(UndoNetEffect, FirstBeforeAndLastAfterOfEachPath) {
    using quenlatch_protocol::Change;
    using quenlatch_protocol::Entry;
    // Only path and version are set. The other fields keep equal defaults, so the comparisons
    // below turn on these two.
    const auto entry = [](std::string path, std::string version) {
        Entry e;
        e.path = std::move(path);
        e.version = std::move(version);
        return e;
    };
    // A move counts for both its paths. "a" starts at 1, becomes 2, is moved away and is written
    // again as 4, so its net effect is 1 to 4. "b" goes from nothing to 3. "t" is created and
    // deleted again, so it starts and ends absent and is dropped.
    const auto effect = net_effect({
        Change{"write", entry("a", "1"), entry("a", "2")},
        Change{"move", entry("a", "2"), entry("b", "3")},
        Change{"write", std::nullopt, entry("a", "4")},
        Change{"write", std::nullopt, entry("t", "5")},
        Change{"delete", entry("t", "5"), std::nullopt},
    });
    // An assertion rather than an expectation, since the lookups below rely on both paths being
    // there.
    ASSERT_EQ(effect.size(), 2u);
    EXPECT_EQ(effect.at("a").before, entry("a", "1"));
    EXPECT_EQ(effect.at("a").after, entry("a", "4"));
    EXPECT_EQ(effect.at("b").before, std::nullopt);
    EXPECT_EQ(effect.at("b").after, entry("b", "3"));
}

}  // namespace
}  // namespace store_test
