// The requests that reach held-back and staged commits and handoffs, sent to
// a real daemon process over its socket.

#include <gtest/gtest.h>

#include <variant>

#include "daemon_fixture.hpp"

namespace daemon_test {
namespace {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;

// Each test starts at revision 1, where a.txt holds "one". A write based on 1 therefore fits the
// head, and one based on 0 is stale and ends as a conflict.
class ReviewCommands : public DaemonTest {
protected:
    void SetUp() override {
        create_workspace();
        store_credential();
        expect_committed(answer<reply::Receipt>(cmd::Commit{write(0, "op-1", "one"), owner}));
    }

    // Sends a command and unwraps the one reply type the test expects. A refusal or another reply
    // is recorded as a failure and yields an empty Reply, because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    template <class Reply>
    Reply answer(Command command) {
        auto answered = request(std::move(command));
        EXPECT_TRUE(answered) << answered.error().to_string();
        if (!answered || !std::holds_alternative<Reply>(*answered)) {
            ADD_FAILURE() << "unexpected reply";
            return Reply{};
        }
        return std::get<Reply>(std::move(*answered));
    }
    static void expect_committed(const reply::Receipt& receipt) {
        EXPECT_TRUE(std::holds_alternative<CommitOutcome::Committed>(receipt.value.outcome));
    }
    // The same arguments build equal requests, which lets a test rebuild a candidate and compare
    // it with what the daemon stored.
    static CommitRequest write(std::uint64_t base, std::string op_id, std::string_view text) {
        CommitRequest request;
        request.base_revision = base;
        request.mode = quenlatch_protocol::CommitMode::ExactHead;
        request.operation_id = std::move(op_id);
        request.actor = {"default-agent", "s", "t", "write"};
        request.operations.push_back(op::Write{"a.txt", {text.begin(), text.end()}, 0644});
        return request;
    }

    Grant owner = Grant::local_owner();
};

TEST_F(ReviewCommands, StagedCandidatesAreListedAndPublished) {
    const std::string current = answer<reply::Text>(cmd::Stage{write(1, "staged-1", "two")}).value;
    const std::string stale = answer<reply::Text>(cmd::Stage{write(0, "staged-2", "three")}).value;
    const auto listed = answer<reply::StagedList>(cmd::StageList{}).value;
    ASSERT_EQ(listed.size(), 2u);
    // The list runs from the latest staged to the earliest: stale was staged second and comes
    // first.
    EXPECT_EQ(listed[0].staged_id, stale);
    EXPECT_EQ(listed[1].staged_id, current);
    EXPECT_EQ(listed[1].paths, std::vector<std::string>{"a.txt"});

    const auto published = answer<reply::Receipt>(cmd::PublishStage{current, owner});
    expect_committed(published);
    // Publishing again must return the first receipt. Handled as a new commit, its base 1 would
    // now be behind the head and conflict.
    EXPECT_EQ(answer<reply::Receipt>(cmd::PublishStage{current, owner}), published);
    // Staged on base 0, it was accepted for staging but is held back when published. The conflict
    // is an outcome inside a receipt, not a failed request.
    const auto held = answer<reply::Receipt>(cmd::PublishStage{stale, owner});
    ASSERT_TRUE(std::holds_alternative<CommitOutcome::Conflict>(held.value.outcome));
    // Published candidates stay stored.
    EXPECT_EQ(answer<reply::StagedList>(cmd::StageList{}).value.size(), 2u);
    const auto unknown = request(cmd::PublishStage{"no-such-stage", owner});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().to_string(),
              "workspace is unavailable: not_found: not found: staged change set no-such-stage");
}

TEST_F(ReviewCommands, ConflictsAreListedInspectedResolvedAndNamedInHandoffs) {
    // Base 0 is behind the head at 1, so the daemon keeps this commit as a conflict and leaves the
    // head where it is.
    const auto held = answer<reply::Receipt>(cmd::Commit{write(0, "op-2", "two"), owner});
    const std::string id = std::get<CommitOutcome::Conflict>(held.value.outcome).conflict.conflict_id;
    // Made while the conflict is still open, so the handoff picks up its id without being given
    // it.
    const auto handoff = answer<reply::Handoff>(cmd::Handoff{"review", 1, std::nullopt, "none", "resolve"}).value;
    EXPECT_EQ(handoff.conflicts, std::vector<std::string>{id});

    ASSERT_EQ(answer<reply::Conflicts>(cmd::Conflicts{}).value.size(), 1u);
    EXPECT_EQ(answer<reply::ConflictDetail>(cmd::ConflictInspect{id}).value.candidate, write(0, "op-2", "two"));
    // The text is that of the held commit, but the operation ID is "elsewhere" instead of "op-2",
    // which is enough for a refusal.
    const auto refused = request(cmd::RetryMemory{id, write(1, "elsewhere", "two"), owner});
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().to_string(),
        "workspace is unavailable: conflict: conflict: memory retry must preserve actor, operation ID and fact bytes");
    // Still based on 1, as neither the held commit nor the refused retry moved the head. This
    // commit makes revision 2, the number the conflict then shows as resolved_by.
    expect_committed(answer<reply::Receipt>(cmd::Resolve{id, write(1, "merge", "merged"), owner}));
    EXPECT_EQ(answer<reply::Conflicts>(cmd::Conflicts{}).value.at(0).resolved_by, std::optional<std::uint64_t>(2));

    // The stored handoff still equals the one first returned, with the conflict named in it
    // although it has since been resolved.
    const auto listed = answer<reply::Handoffs>(cmd::Handoffs{std::nullopt, std::nullopt}).value;
    EXPECT_EQ(listed, std::vector{handoff});
}

}  // namespace
}  // namespace daemon_test
