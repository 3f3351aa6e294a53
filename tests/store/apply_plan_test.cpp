/*
 * Applies hand-made commit plans to a real workspace database and checks what the tables hold
 * afterwards. A plan names its changes twice: revision.changes carries the before and after
 * entries, and removals and upserts say which paths to write. The before side acts as a guard
 * against the stored entry, so the tests take it from entries_at or spoil it on purpose. One test
 * follows a good plan into history, head and catalog; the other shows that a plan with a false
 * premise is refused and changes nothing.
 */
#include <gtest/gtest.h>

#include "chain_builder.hpp"
#include "store/sqlite/commit/apply_plan.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

using quenlatch_core::planner::CommitPlan;
using quenlatch_protocol::Change;
using quenlatch_store::sqlite::apply_plan;
using quenlatch_store::sqlite::entries_at;
using quenlatch_store::sqlite::Transaction;

// A workspace whose head holds "a.txt" and "gone.txt" at revision 1.
class ApplyPlanTest : public ::testing::Test {
protected:
    // Appends one revision with three entries, two files and a directory, and keeps its head, from
    // which next_plan chains.
    void SetUp() override {
        auto builder = value_of(ChainBuilder::resume(workspace.connection()));
        value_of(builder.append({file_entry("a.txt", "one"), file_entry("gone.txt", "x"), dir_entry("d")}));
        head = builder.head();
    }

    // The next revision's frame; the hashes are not checked by apply_plan.
    CommitPlan next_plan() const {
        // The sequence and the parent hash must follow the current head, or the final head update
        // is refused. Changes, removals and upserts start empty for the caller to fill.
        CommitPlan plan;
        plan.revision.sequence = head.sequence + 1;
        plan.revision.parent_hash = head.hash;
        plan.revision.hash = "next-hash";
        plan.revision.tree_hash = "next-tree";
        plan.revision.timestamp = "2026-01-01T00:00:00.000000000Z";
        plan.revision.operation_id = "op-next";
        plan.revision.actor = {"default-agent", "s", "t", "summary"};
        return plan;
    }

    // A refusal from apply_plan returns before commit is reached, so the transaction ends
    // uncommitted and whatever the plan had written so far is dropped.
    quenlatch_protocol::Result<void> apply_in_transaction(const CommitPlan& plan) {
        QL_TRY(auto transaction, Transaction::begin(workspace.connection()));
        QL_CHECK(apply_plan(workspace.connection(), plan));
        return transaction.commit();
    }

    // A counter on the workspace row that goes up by one with an applied plan and stays put with a
    // refused one.
    std::int64_t catalog() { return query_integer(workspace.connection(), "SELECT catalog FROM workspace"); }

    // Declared before the workspace, which is created inside it and so is destroyed first.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    Revision head;
};

TEST_F(ApplyPlanTest, ReplaceRemoveAndCreateKeepHistoryAndHead) {
    // Read from the store rather than built anew, because the guards compare the version of the
    // before entry with the stored one.
    const Tree before_tree = value_of(entries_at(workspace.connection(), head.sequence));
    const Entry old_a = before_tree.at("a.txt");
    const Entry new_a = file_entry("a.txt", "two");
    const Entry created = file_entry("new.txt", "n");
    CommitPlan plan = next_plan();
    // An empty before side means the path is new, and an empty after side means it is deleted. The
    // three changes thus cover replacing, removing and creating.
    plan.revision.changes = {Change{"write", old_a, new_a}, Change{"delete", before_tree.at("gone.txt"), {}},
                             Change{"write", {}, created}};
    plan.removals = {"gone.txt"};
    plan.upserts = {{"a.txt", new_a}, {"new.txt", created}};
    const auto catalog_before = catalog();

    ASSERT_OK(apply_in_transaction(plan));

    // The old revision must still read as it did: replacing a.txt adds a row for the new revision
    // beside the old one.
    const Tree old_tree = value_of(entries_at(workspace.connection(), head.sequence));
    const Tree new_tree = value_of(entries_at(workspace.connection(), head.sequence + 1));
    EXPECT_EQ(old_tree.at("a.txt"), old_a);
    EXPECT_EQ(new_tree.at("a.txt"), new_a);
    EXPECT_EQ(new_tree.at("new.txt"), created);
    EXPECT_FALSE(new_tree.contains("gone.txt"));
    EXPECT_EQ(new_tree.at("d").kind, quenlatch_protocol::EntryKind::Directory);
    auto& db = workspace.connection();
    // valid_to is inclusive: gone.txt, deleted by revision 2, ends at 1, the last revision that
    // had it.
    EXPECT_EQ(query_integer(db, "SELECT valid_to FROM entries WHERE path = 'gone.txt'"),
              static_cast<std::int64_t>(head.sequence));
    EXPECT_EQ(query_integer(db, "SELECT count(*) FROM current_entries WHERE path = 'gone.txt'"), 0);
    // current_entries must list as many paths as there are open rows in entries, the ones with no
    // valid_to.
    EXPECT_EQ(query_integer(db, "SELECT count(*) FROM current_entries"),
              query_integer(db, "SELECT count(*) FROM entries WHERE valid_to IS NULL"));
    EXPECT_EQ(query_integer(db, "SELECT head FROM workspace"), static_cast<std::int64_t>(head.sequence + 1));
    EXPECT_EQ(catalog(), catalog_before + 1);
}

// Each plan is refused and leaves nothing behind.
TEST_F(ApplyPlanTest, GuardsRefuseStalePremises) {
    const Tree tree = value_of(entries_at(workspace.connection(), head.sequence));
    // Only the version is spoilt; the path still exists, so the refusal can come from nothing but
    // the version comparison.
    Entry stale_a = tree.at("a.txt");
    stale_a.version = "not-the-current-version";
    const Entry new_a = file_entry("a.txt", "two");

    struct Case {
        const char* name;
        CommitPlan plan;
        ErrorKind kind;
        std::string message;
    };
    std::vector<Case> cases;
    {
        CommitPlan plan = next_plan();
        plan.revision.changes = {Change{"write", stale_a, new_a}};
        plan.upserts = {{"a.txt", new_a}};
        cases.push_back({"stale write", plan, ErrorKind::Conflict, "conditional write guard failed for a.txt"});
    }
    {
        // Written as new although the path exists: never a second open row.
        CommitPlan plan = next_plan();
        plan.revision.changes = {Change{"write", {}, new_a}};
        plan.upserts = {{"a.txt", new_a}};
        cases.push_back({"blind write", plan, ErrorKind::Conflict, "conditional write guard failed for a.txt"});
    }
    {
        // The before side claims an entry for a path that was not stored, so there is no row for
        // the guard to match.
        CommitPlan plan = next_plan();
        Entry missing = file_entry("nowhere.txt", "z");
        plan.revision.changes = {Change{"write", missing, file_entry("nowhere.txt", "y")}};
        plan.upserts = {{"nowhere.txt", file_entry("nowhere.txt", "y")}};
        cases.push_back({"write over absent", plan, ErrorKind::Conflict,
                         "conditional write guard failed for nowhere.txt"});
    }
    {
        CommitPlan plan = next_plan();
        plan.revision.changes = {Change{"delete", stale_a, {}}};
        plan.removals = {"a.txt"};
        cases.push_back({"stale delete", plan, ErrorKind::Conflict, "conditional delete guard failed for a.txt"});
    }
    {
        // The removal has no matching change and so nothing to guard it with. That is a malformed
        // plan, not a lost race, hence Integrity instead of Conflict.
        CommitPlan plan = next_plan();
        plan.removals = {"a.txt"};
        cases.push_back({"unguarded delete", plan, ErrorKind::Integrity, "delete guard missing"});
    }
    {
        // The change itself is sound, so only the parent hash, which differs from the stored
        // head's, can refuse this plan.
        CommitPlan plan = next_plan();
        plan.revision.parent_hash = "some-other-hash";
        plan.revision.changes = {Change{"write", {}, file_entry("b.txt", "b")}};
        plan.upserts = {{"b.txt", file_entry("b.txt", "b")}};
        cases.push_back({"wrong parent", plan, ErrorKind::Integrity, "revision head conditional update did not apply"});
    }

    const auto rows_before = query_integer(workspace.connection(), "SELECT count(*) FROM entries");
    const auto catalog_before = catalog();
    // All cases run against the same workspace, so a leftover from one would also upset the counts
    // of the next. The three open rows are a.txt, gone.txt and d.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ERROR(apply_in_transaction(c.plan), c.kind, c.message);
        EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM entries"), rows_before);
        EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM entries WHERE valid_to IS NULL"), 3);
        EXPECT_EQ(catalog(), catalog_before);
    }
}

}  // namespace
}  // namespace store_test
