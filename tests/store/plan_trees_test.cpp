// What a commit reads of the trees. One that only writes, makes directories
// and deletes is planned from the part of each tree around the paths it
// names, which must decide exactly as the whole trees do; the tree hash comes
// from the head tree cache, which must never outlive the stored tree it saw.

#include <gtest/gtest.h>

#include "core/planner/plan.hpp"
#include "store/sqlite/commit/plan_trees.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
namespace planner = quenlatch_core::planner;
namespace sqlite = quenlatch_store::sqlite;
using quenlatch_protocol::Binding;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Condition;
using quenlatch_protocol::Operation;
using quenlatch_protocol::Tree;

// The operation id is built from the base and the number of operations, so the nine operations on
// base 0 get "op-0-9". Two different requests with the same base and count would share an id,
// which matters when both are committed to one workspace.
CommitRequest request_of(std::uint64_t base, std::vector<Operation> operations,
                         std::vector<Condition> conditions = {}) {
    CommitRequest request;
    request.base_revision = base;
    request.operation_id = "op-" + std::to_string(base) + "-" + std::to_string(operations.size());
    request.actor = quenlatch_protocol::Actor{"local-owner", "", "", ""};
    request.read_dependencies = std::move(conditions);
    request.operations = std::move(operations);
    return request;
}

// Gives each test a workspace at revision 3 whose history holds a rewrite, a deletion and a new
// directory. "src.txt" and "srcx" sort on either side of "src/" in byte order, so a tree cut out
// around "src" by a careless prefix or range would take in or lose a sibling.
class PlanTreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        commit(request_of(0, {op::CreateDir{"src"}, op::CreateDir{"src/lib"}, op::CreateDir{"docs"},
                              op::Write{"src/a.txt", bytes_of("a1")}, op::Write{"src/lib/b.txt", bytes_of("b1")},
                              op::Write{"docs/x.md", bytes_of("x1")}, op::Write{"docs/AGENTS.md", bytes_of("rules")},
                              op::Write{"src.txt", bytes_of("s")}, op::Write{"srcx", bytes_of("s")}}));
        // Gives "src/a.txt" one binding at revision 1 and another from revision 2 on, which the
        // stale base and changed dependency cases need.
        commit(request_of(1, {op::Write{"src/a.txt", bytes_of("a2")}}));           // revision 2
        commit(request_of(2, {op::Delete{"srcx", false}, op::CreateDir{"new"}}));  // revision 3
    }

    void commit(CommitRequest request) { ASSERT_OK(workspace.commit(std::move(request), owner)); }

    // Calls the planner directly on the trees it is handed, so the same request can be planned
    // from whole and from partial trees. The head hash and sequence come from `status`, which the
    // test must fill first; the timestamp is fixed so that two runs can be compared.
    quenlatch_protocol::Result<planner::PlanOutcome> plan(const CommitRequest& request, Tree base, Tree head,
                                                          bool instruct) {
        planner::PlanInput input;
        input.request = request;
        input.head_hash = status.head_hash;
        input.timestamp = "2026-01-01T00:00:00.000000000Z";
        // Identities are keyed by the operation's index and given to writes only. A delete
        // followed by a write leaves index 0 out and gives index 1 the version "fv-1".
        for (std::uint64_t i = 0; i < request.operations.size(); ++i)
            if (const auto* write = std::get_if<op::Write>(&request.operations[i]))
                input.identities[i] = {std::string(64, 'c'), "fv-" + std::to_string(i), write->bytes.size()};
        input.base_tree = std::move(base);
        input.head_tree = std::move(head);
        input.head_sequence = status.head_revision;
        input.instruct = instruct;
        return planner::plan(std::move(input));
    }

    // Reads the binding from the full stored tree at `revision`; the path must exist there.
    Binding binding_at(const std::string& path, std::uint64_t revision) {
        return Binding::from(value_of(sqlite::entries_at(workspace.connection(), revision)).at(path));
    }

    // Declared before the workspace because members are initialized in this order: the directory
    // must exist when the database is created in it, and it is destroyed after the workspace.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    quenlatch_protocol::Grant owner = quenlatch_protocol::Grant::local_owner();
    // Not filled by SetUp. A test that calls plan() has to load it once the commits are made.
    quenlatch_protocol::WorkspaceStatus status;
};

// Plans each request twice, from the whole trees and from what plan_trees picks out, and wants the
// same outcome or the same refusal. The head is checked to be 3 first, since the cases name their
// bases relative to it.
TEST_F(PlanTreesTest, PartialTreesPlanAsWholeTreesDo) {
    status = value_of(workspace.status());
    ASSERT_EQ(status.head_revision, 3u);
    struct Case {
        const char* name;
        CommitRequest request;
        bool instruct = true;
    };
    // Base 3 is the head; bases 1 and 2 are stale. From base 1 "src/a.txt" has changed since,
    // while "docs/y.md" has not, and from base 2 "srcx" is gone and "new" has appeared. The
    // dependency cases bind "src/a.txt" as it was at revision 3, which still holds, and at
    // revision 1, which does not.
    const std::vector<Case> cases = {
        {"new file", request_of(3, {op::Write{"src/lib/c.txt", bytes_of("c")}})},
        {"rewrite", request_of(3, {op::Write{"src/a.txt", bytes_of("a3")}})},
        {"missing parent", request_of(3, {op::Write{"nowhere/c.txt", bytes_of("c")}})},
        {"write over a directory", request_of(3, {op::Write{"src/lib", bytes_of("c")}})},
        {"non-recursive delete of a directory", request_of(3, {op::Delete{"src", false}})},
        {"recursive delete", request_of(3, {op::Delete{"src", true}})},
        {"delete then write below",
         request_of(3, {op::Delete{"src/lib", true}, op::Write{"src/lib/d", bytes_of("d")}})},
        {"mkdir chain", request_of(3, {op::CreateDir{"new/a"}, op::CreateDir{"new/a/b"},
                                       op::Write{"new/a/b/f", bytes_of("f")}})},
        {"mkdir over a file", request_of(3, {op::CreateDir{"src.txt"}})},
        {"delete missing", request_of(3, {op::Delete{"gone", false}})},
        {"stale base, untouched path", request_of(1, {op::Write{"docs/y.md", bytes_of("y")}})},
        {"stale base, touched path", request_of(1, {op::Write{"src/a.txt", bytes_of("a9")}})},
        {"stale base, deleted path", request_of(2, {op::Write{"srcx", bytes_of("again")}})},
        {"stale base, directory made since", request_of(2, {op::CreateDir{"new"}, op::Write{"new/f", bytes_of("f")}})},
        {"read dependency held", request_of(3, {op::Write{"docs/y.md", bytes_of("y")}},
                                            {Condition{"src/a.txt", binding_at("src/a.txt", 3)}})},
        {"read dependency changed", request_of(3, {op::Write{"docs/y.md", bytes_of("y")}},
                                               {Condition{"src/a.txt", binding_at("src/a.txt", 1)}})},
        {"instruction path without instruct", request_of(3, {op::Write{"docs/AGENTS.md", bytes_of("x")}}), false},
        {"instruction ancestor without instruct", request_of(3, {op::Delete{"docs", true}}), false},
        {"exact head, stale", [] {
             // request_of leaves the mode at its default, so this case sets it on a copy inside a
             // lambda to stay within the initializer list.
             auto request = request_of(2, {op::Write{"docs/y.md", bytes_of("y")}});
             request.mode = CommitMode::ExactHead;
             return request;
         }()},
        {"not canonical", request_of(3, {op::Write{"docs/../x", bytes_of("x")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& connection = workspace.connection();
        const auto whole = plan(c.request, value_of(sqlite::entries_at(connection, c.request.base_revision)),
                                value_of(sqlite::entries_at(connection, status.head_revision)), c.instruct);
        auto trees = value_of(sqlite::plan_trees(connection, c.request, status.head_revision));
        const auto partial = plan(c.request, std::move(trees.base), std::move(trees.head), c.instruct);
        // Both plans must succeed or both must fail before either result is opened.
        ASSERT_EQ(whole.has_value(), partial.has_value());
        if (!whole) {
            // A refusal has no outcome to compare, so its kind and full message must agree
            // instead.
            EXPECT_EQ(partial.error().kind(), whole.error().kind());
            EXPECT_EQ(partial.error().message(), whole.error().message());
            continue;
        }
        auto expected = *whole;
        auto actual = *partial;
        // A partial tree lacks entries, so a tree hash taken from it cannot match the whole
        // tree's. Both hashes are blanked on each side, and the rest of the plan must be equal.
        for (auto* outcome : {&expected, &actual})
            if (auto* apply = std::get_if<planner::PlanOutcome::Apply>(outcome)) {
                apply->plan.revision.tree_hash.clear();
                apply->plan.revision.hash.clear();
            }
        EXPECT_EQ(actual, expected);
    }
}

// The head tree cache never hides a stored tree changed behind its back,
// whether by another process or through the workspace's own connection.
TEST_F(PlanTreesTest, ChangedStoredTreeIsSeenThroughTheCache) {
    // The number 384 is octal 0600. Only the row still valid at the head is changed, so the stored
    // entry no longer fits the tree hash recorded for revision 3.
    const std::string tamper = "UPDATE entries SET mode = 384 WHERE path = 'docs/x.md' AND valid_to IS NULL;";
    for (const bool own_connection : {false, true}) {
        SCOPED_TRACE(own_connection ? "own connection" : "other process");
        TempDir fresh;
        // Each round starts from a new database, since the change made in the round before would
        // otherwise already break this one. SetUp runs again to build the three revisions in it.
        workspace = create_workspace(fresh.path());
        SetUp();
        ASSERT_OK(workspace.status());  // fills the cache
        if (own_connection) {
            ASSERT_OK(workspace.connection().execute(tamper));
        } else {
            sqlite_shell(database_of(fresh.path()), tamper);
        }
        const auto checked = workspace.status();
        ASSERT_FALSE(checked.has_value());
        // The message names the head revision, which shows that the stored tree was hashed again
        // and not answered from the cache filled above.
        EXPECT_TRUE(checked.error().message().starts_with("revision 3 tree hash mismatch: computed "))
            << checked.error().message();
        // The commit writes another path than the altered one and must still be refused, because
        // its new tree would be built on the altered entry.
        EXPECT_FALSE(workspace.commit(request_of(3, {op::Write{"docs/y.md", bytes_of("y")}}), owner).has_value());
    }
}

// A second handle on the same database moves the head from 3 to 4 while this one holds a cache of
// revision 3. A commit built on that old tree would still count the deleted "src" entries, and the
// full check on reopening at the end would fail.
TEST_F(PlanTreesTest, CommitsOfAnotherConnectionAreSeen) {
    ASSERT_OK(workspace.status());  // fills the cache at revision 3
    {
        auto other = value_of(Workspace::open(dir.path(), std::nullopt));
        ASSERT_OK(other.commit(request_of(3, {op::Delete{"src", true}, op::Write{"docs/y.md", bytes_of("y")}}), owner));
    }
    EXPECT_EQ(value_of(workspace.status()).head_revision, 4u);
    // Base 4 is the other handle's revision, so this commit becomes revision 5, the one read
    // below.
    ASSERT_OK(workspace.commit(request_of(4, {op::Write{"docs/z.md", bytes_of("z")}}), owner));
    const auto tree = value_of(sqlite::entries_at(workspace.connection(), 5));
    EXPECT_FALSE(tree.contains("src/a.txt"));
    EXPECT_TRUE(tree.contains("docs/z.md"));
    ASSERT_OK(Workspace::open(dir.path(), std::nullopt));  // the whole chain verifies
}

}  // namespace
}  // namespace store_test
