// A rehearsed commit answers what the commit would, and keeps nothing: no
// revision, file version, receipt, conflict or catalog step.

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace store_test {
namespace {

using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Receipt;

// Holds one workspace and an agent grant without the right to change instruction files, which the
// permission check below relies on.
class RehearsedCommit : public ::testing::Test {
protected:
    std::int64_t count(const std::string& sql) { return query_integer(workspace.connection(), sql); }
    // Every table a commit writes, counted.
    std::vector<std::int64_t> kept() {
        // The head and catalog are values, the others row counts. Comparing the whole list before
        // and after shows a step or an added row in any of them.
        return {count("SELECT head FROM workspace"),          count("SELECT catalog FROM workspace"),
                count("SELECT count(*) FROM revisions"),      count("SELECT count(*) FROM entries"),
                count("SELECT count(*) FROM file_versions"),  count("SELECT count(*) FROM operations"),
                count("SELECT count(*) FROM conflicts")};
    }

    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    Grant agent = Grant::agent("default-agent");
};

TEST_F(RehearsedCommit, AnswersAsTheCommitWouldAndKeepsNothing) {
    ASSERT_OK(workspace.commit(write_request("op-1", "a.md", "one"), agent));
    const auto before = kept();

    // The base is revision 1, the current head, so the answer must name sequence 2 although that
    // revision is not stored.
    const Receipt rehearsed = value_of(workspace.rehearse_commit(write_request("op-2", "b.md", "two", 1), agent));
    ASSERT_TRUE(std::holds_alternative<CommitOutcome::Committed>(rehearsed.outcome));
    EXPECT_EQ(std::get<CommitOutcome::Committed>(rehearsed.outcome).revision.sequence, 2u);
    // Base 0 is behind head 1, and exact-head mode does not allow that, so the rehearsal must
    // answer with a conflict.
    CommitRequest stale = write_request("op-3", "a.md", "three", 0);
    stale.mode = CommitMode::ExactHead;
    const Receipt held = value_of(workspace.rehearse_commit(stale, agent));
    EXPECT_TRUE(std::holds_alternative<CommitOutcome::Conflict>(held.outcome));
    // Refusals are rehearsed too: a missing right gives an error here and not a receipt.
    EXPECT_ERROR(workspace.rehearse_commit(write_request("op-4", "AGENTS.md", "x", 1), agent), ErrorKind::Permission,
                 "protected instruction paths require the instruct grant");
    // One comparison covers all three rehearsals: the one that would commit, the one that would be
    // held and the one refused.
    EXPECT_EQ(kept(), before);

    // The rehearsed operation is still new, and the chain verifies from a fresh open.
    const Receipt committed = value_of(workspace.commit(write_request("op-2", "b.md", "two", 1), agent));
    const auto& made = std::get<CommitOutcome::Committed>(committed.outcome).revision;
    const auto& told = std::get<CommitOutcome::Committed>(rehearsed.outcome).revision;
    EXPECT_EQ(made.sequence, told.sequence);
    EXPECT_EQ(made.tree_hash, told.tree_hash);
    Workspace reopened = value_of(Workspace::open(dir.path(), std::nullopt));
    // Had a rehearsal taken a sequence number, the head would now be above 2.
    EXPECT_EQ(value_of(reopened.status()).head_revision, 2u);
}

}  // namespace
}  // namespace store_test
