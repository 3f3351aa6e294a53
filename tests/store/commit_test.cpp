#include <gtest/gtest.h>

#include "store/sqlite/receipts.hpp"
#include "store/sqlite/tree.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Actor;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Receipt;

quenlatch_protocol::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

CommitRequest write_request(std::string op_id, std::string path, std::string_view content, std::uint64_t base = 0,
                            std::string actor = "default-agent") {
    CommitRequest request;
    request.base_revision = base;
    request.operation_id = std::move(op_id);
    request.actor = Actor{std::move(actor), "session", "task", "summary"};
    request.operations.push_back(op::Write{std::move(path), bytes_of(content), 0644});
    return request;
}

class CommitTest : public ::testing::Test {
protected:
    std::int64_t count(const std::string& sql) { return query_integer(workspace.connection(), sql); }

    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    Grant agent = Grant::agent("default-agent");
    Grant owner = Grant::owner("local-owner");
};

TEST_F(CommitTest, WriteCommitsAndReplaysFromReceipt) {
    const Receipt first = value_of(workspace.commit(write_request("op-1", "a.md", "hello"), agent));
    const auto* committed = std::get_if<CommitOutcome::Committed>(&first.outcome);
    ASSERT_NE(committed, nullptr);
    EXPECT_EQ(committed->revision.sequence, 1u);
    const auto tree = value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), 1));
    ASSERT_TRUE(tree.contains("a.md"));
    EXPECT_EQ(count("SELECT count(*) FROM file_versions"), 1);
    EXPECT_EQ(count("SELECT charged FROM operations"), 1);
    EXPECT_EQ(first.catalog_watermark, static_cast<std::uint64_t>(count("SELECT catalog FROM workspace")));

    const Receipt again = value_of(workspace.commit(write_request("op-1", "a.md", "hello"), agent));
    EXPECT_EQ(again, first);
    EXPECT_EQ(count("SELECT head FROM workspace"), 1);
    EXPECT_EQ(first.catalog_watermark, static_cast<std::uint64_t>(count("SELECT catalog FROM workspace")));

    // The chain stays verifiable from a fresh open.
    Workspace reopened = value_of(Workspace::open(dir.path(), std::nullopt));
    EXPECT_EQ(value_of(reopened.status()).head_revision, 1u);
}

TEST_F(CommitTest, ReusedOperationIdWithOtherContentIsRefused) {
    ASSERT_OK(workspace.commit(write_request("op-1", "a.md", "hello"), agent));
    CommitRequest other_summary = write_request("op-1", "a.md", "hello");
    other_summary.actor.summary = "different";
    CommitRequest other_bytes = write_request("op-1", "a.md", "hellO");
    CommitRequest other_mode = write_request("op-1", "a.md", "hello");
    other_mode.mode = CommitMode::ExactHead;
    for (const auto& request : {other_summary, other_bytes, other_mode})
        EXPECT_ERROR(workspace.commit(request, agent), ErrorKind::Conflict,
                     "operation_id was already used for different content");
    EXPECT_EQ(count("SELECT head FROM workspace"), 1);
    // Another actor name keeps its own operation ids.
    ASSERT_OK(workspace.commit(write_request("op-1", "b.md", "x", 1, "local-owner"), owner));
}

TEST_F(CommitTest, GrantsAreNarrowedByStoredCeilings) {
    Grant agent_claiming_instruct = agent;
    agent_claiming_instruct.instruct = true;
    Grant read_only = agent;
    read_only.write = false;
    Grant stranger = Grant::owner("stranger");
    ASSERT_OK(workspace.grant(Grant::from_profile("mem-agent", "memory").value()));
    const Grant memory = Grant::from_profile("mem-agent", "memory").value();

    struct Case {
        const char* name;
        CommitRequest request;
        Grant grant;
        ErrorKind kind;
        std::string message;
    };
    CommitRequest moved = write_request("m", "memory/a", "x", 0, "mem-agent");
    moved.operations = {op::Move{"memory/a", "docs/a"}};
    const std::vector<Case> cases = {
        // Naming itself the owner does not lift the agent's ceiling.
        {"actor name lifts nothing", write_request("i1", "AGENTS.md", "x", 0, "local-owner"),
         agent_claiming_instruct, ErrorKind::Permission, ""},
        {"read only", write_request("r1", "a.md", "x"), read_only, ErrorKind::Permission,
         "commit requires read and write grants"},
        {"unknown principal", write_request("s1", "a.md", "x", 0, "stranger"), stranger, ErrorKind::Permission,
         "commit requires read and write grants"},
        {"memory profile", write_request("p1", "memoryx/a", "x", 0, "mem-agent"), memory, ErrorKind::Permission,
         "memory grant profile only permits writes under memory/ or notes/ (blocked 'memoryx/a')"},
        {"memory profile move", moved, memory, ErrorKind::Permission,
         "memory grant profile only permits writes under memory/ or notes/ (blocked 'docs/a')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = workspace.commit(c.request, c.grant);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.kind) << result.error().message();
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message(), c.message);
        }
    }
    EXPECT_EQ(count("SELECT head FROM workspace"), 0);
    ASSERT_OK(workspace.commit(write_request("p2", "notes", "x", 0, "mem-agent"), memory));
}

TEST_F(CommitTest, FencedAuthorityRefusesCommits) {
    ASSERT_OK(workspace.connection().execute("UPDATE workspace SET authority = 'fenced'"));
    EXPECT_ERROR(workspace.commit(write_request("op-1", "a.md", "x"), agent), ErrorKind::Unavailable,
                 "workspace authority is fenced or hosted; local commits are disabled");
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 0);
}

TEST_F(CommitTest, ConflictIsRecordedOnceAndReplayedWithCandidate) {
    ASSERT_OK(workspace.commit(write_request("op-1", "a.md", "one"), agent));
    CommitRequest stale = write_request("op-2", "a.md", "two");
    stale.mode = CommitMode::ExactHead;
    const auto catalog_before = count("SELECT catalog FROM workspace");

    const Receipt held = value_of(workspace.commit(stale, agent));
    const auto* conflict = std::get_if<CommitOutcome::Conflict>(&held.outcome);
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->conflict.candidate, stale);
    EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before + 1);
    EXPECT_EQ(count("SELECT count(*) FROM operations WHERE receipt LIKE '%candidate%'"), 0);

    EXPECT_EQ(value_of(workspace.commit(stale, agent)), held);  // replay opens the candidate again

    // Same candidate under a new operation id: the open conflict answers, nothing is written.
    CommitRequest repeat = stale;
    repeat.operation_id = "op-3";
    repeat.mode = CommitMode::CheckTouched;
    const Receipt duplicate = value_of(workspace.commit(repeat, agent));
    EXPECT_EQ(duplicate.operation_id, "op-2");
    EXPECT_EQ(count("SELECT count(*) FROM conflicts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 2);
    EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before + 1);
}

TEST_F(CommitTest, OpenConflictQuotaPerActor) {
    ASSERT_OK(workspace.commit(write_request("op-0", "a.md", "one"), agent));
    for (int i = 1; i <= 51; ++i) {
        CommitRequest stale = write_request("op-" + std::to_string(i), "a.md", "v" + std::to_string(i));
        stale.mode = CommitMode::ExactHead;
        const auto result = workspace.commit(stale, agent);
        if (i <= 50) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
        } else {
            EXPECT_ERROR(result, ErrorKind::Conflict,
                         "conflict_quota_exceeded: resolve or discard an open candidate first");
        }
    }
    EXPECT_EQ(count("SELECT count(*) FROM conflicts"), 50);
}

}  // namespace
}  // namespace store_test
