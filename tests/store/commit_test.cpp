/*
 * Exercises commits against a real workspace in a temporary directory: plain writes, replay by
 * operation id, permission ceilings, conflicts held back and later resolved, and path
 * normalisation. A test sends requests through commit or commit_transaction, looks at the
 * receipt's outcome, then reads the database with SQL to see what was stored. Two counters carry
 * much of the proof: head moves when a revision is made, while catalog also moves when a conflict
 * is recorded or resolved. Many checks therefore read a counter before the call and compare it
 * afterwards. Expected numbers depend on the earlier commits of the same test, so adding a commit
 * shifts them.
 */
#include <gtest/gtest.h>

#include "store/sqlite/commit/receipts.hpp"
#include "store/sqlite/tree/tree.hpp"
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

// Starts each test with an empty workspace at head 0, so the first successful commit is revision
// 1. The helpers go through the workspace member and so follow it when a test assigns another
// workspace to it.
class CommitTest : public ::testing::Test {
protected:
    // Returns the integer the query yields, which need not be a row count: some callers read a
    // single column such as head, catalog or charged.
    std::int64_t count(const std::string& sql) { return query_integer(workspace.connection(), sql); }

    // Revision 1 writes a.md; a stale exact-head write of it is then held
    // back as conflict "op-2". Answers the conflict's id.
    std::string hold_conflict() {
        // The helper needs a workspace where op-1 and op-2 are unused and the head is 0, so call
        // it before other commits. Tests that use it continue with op-3.
        value_of(workspace.commit(write_request("op-1", "a.md", "one"), agent));
        const Receipt held = value_of(workspace.commit(stale_write(), agent));
        // std::get throws if the second write was committed after all, so a caller cannot go on
        // with an id that belongs to no conflict.
        return std::get<CommitOutcome::Conflict>(held.outcome).conflict.conflict_id;
    }
    // Builds an equal request on each call, so tests can send it again as a replay or compare it
    // with the candidate a conflict gives back.
    static CommitRequest stale_write() {
        CommitRequest stale = write_request("op-2", "a.md", "two");
        // With the head at 1 and the default base behind it, exact-head mode cannot accept this
        // write.
        stale.mode = CommitMode::ExactHead;
        return stale;
    }
    // Reads one column of a conflict as text from the database file. SQL NULL comes back as the
    // word null, which keeps an unset column apart from an empty one. The column name is pasted
    // into the query, so it has to be valid SQL by itself.
    std::string conflict_column(const std::string& id, const std::string& column) {
        return sqlite_query(database_of(workspace.root()),
                            "SELECT ifnull(" + column + ", 'null') FROM conflicts WHERE id = '" + id + "';");
    }

    // Members are initialised in declaration order, and the workspace is created from this path,
    // so the directory must stay declared first.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    Grant agent = Grant::agent("default-agent");
    Grant owner = Grant::local_owner();
};

TEST_F(CommitTest, WriteCommitsAndReplaysFromReceipt) {
    const Receipt first = value_of(workspace.commit(write_request("op-1", "a.md", "hello"), agent));
    const auto* committed = std::get_if<CommitOutcome::Committed>(&first.outcome);
    ASSERT_NE(committed, nullptr);
    EXPECT_EQ(committed->revision.sequence, 1u);
    const auto tree = value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), 1));
    ASSERT_TRUE(tree.contains("a.md"));
    EXPECT_EQ(count("SELECT count(*) FROM file_versions"), 1);
    // Reads the charged column of the single operation row, not a number of rows.
    EXPECT_EQ(count("SELECT charged FROM operations"), 1);
    EXPECT_EQ(first.catalog_watermark, static_cast<std::uint64_t>(count("SELECT catalog FROM workspace")));

    // An equal request built anew must return the stored receipt. The head staying at 1 and the
    // counter still matching the first watermark show that the replay wrote no revision and raised
    // nothing.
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
    // Only the case of the last letter differs, so the length is the same and the bytes themselves
    // must be compared. The other two variants change just the summary or just the mode, which
    // shows that both belong to a request's identity.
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
    // The caller claims more than is stored for default-agent. The commit must apply the stored
    // ceiling, not the grant it is handed.
    Grant agent_claiming_instruct = agent;
    agent_claiming_instruct.instruct = true;
    Grant read_only = agent;
    read_only.write = false;
    // This principal has no grant stored by the test, so its claim of ownership must count for
    // nothing.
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
    // The source lies in a permitted directory and the destination does not, so the check has to
    // cover the destination of a move. Nothing was ever written at memory/a, so a permission error
    // also shows that the grant is checked before the source is looked up.
    CommitRequest moved = write_request("m", "memory/a", "x", 0, "mem-agent");
    moved.operations = {op::Move{"memory/a", "docs/a"}};
    const std::vector<Case> cases = {
        // Naming itself the owner does not lift the agent's ceiling.
        {"actor name lifts nothing", write_request("i1", "AGENTS.md", "x", 0, "local-owner"),
         agent_claiming_instruct, ErrorKind::Permission, ""},
        {"read only", write_request("r1", "a.md", "x"), read_only, ErrorKind::Permission,
         "commit requires read and write grants; olto-drive grants set default-agent agent gives them"},
        {"unknown principal", write_request("s1", "a.md", "x", 0, "stranger"), stranger, ErrorKind::Permission,
         "commit requires read and write grants; olto-drive grants set stranger agent gives them"},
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
        // An empty message means that only the error kind is compared for that case.
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message(), c.message);
        }
    }
    EXPECT_EQ(count("SELECT head FROM workspace"), 0);
    // The bare name notes is accepted although it has no trailing slash, while memoryx/a was
    // refused above: the profile matches whole path components, not a plain text prefix.
    ASSERT_OK(workspace.commit(write_request("p2", "notes", "x", 0, "mem-agent"), memory));
}

TEST_F(CommitTest, FencedAuthorityRefusesCommits) {
    // The column is changed behind the open workspace, so the refusal shows that a commit consults
    // the database for the authority.
    ASSERT_OK(workspace.connection().execute("UPDATE workspace SET authority = 'fenced'"));
    EXPECT_ERROR(workspace.commit(write_request("op-1", "a.md", "x"), agent), ErrorKind::Unavailable,
                 "workspace authority is fenced or hosted; local commits are disabled");
    // The refusal is not stored as an answer to op-1.
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 0);
}

TEST_F(CommitTest, ConflictIsRecordedOnceAndReplayedWithCandidate) {
    ASSERT_OK(workspace.commit(write_request("op-1", "a.md", "one"), agent));
    CommitRequest stale = write_request("op-2", "a.md", "two");
    stale.mode = CommitMode::ExactHead;
    // Read after the first commit, so that the difference below comes from the conflict alone.
    const auto catalog_before = count("SELECT catalog FROM workspace");

    const Receipt held = value_of(workspace.commit(stale, agent));
    const auto* conflict = std::get_if<CommitOutcome::Conflict>(&held.outcome);
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->conflict.candidate, stale);
    EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before + 1);
    // The stored receipt leaves the candidate out, so the replay below has to put it back from
    // elsewhere to equal the first answer.
    EXPECT_EQ(count("SELECT count(*) FROM operations WHERE receipt LIKE '%candidate%'"), 0);

    EXPECT_EQ(value_of(workspace.commit(stale, agent)), held);  // replay opens the candidate again

    // Same candidate under a new operation id: the open conflict answers, nothing is written.
    CommitRequest repeat = stale;
    repeat.operation_id = "op-3";
    // Changing the mode as well as the id shows that neither takes part in recognising a duplicate
    // candidate.
    repeat.mode = CommitMode::CheckTouched;
    const Receipt duplicate = value_of(workspace.commit(repeat, agent));
    // The answer carries the id of the request that opened the conflict, not the one just sent.
    // The two operation rows are therefore op-1 and op-2, with none for op-3.
    EXPECT_EQ(duplicate.operation_id, "op-2");
    EXPECT_EQ(count("SELECT count(*) FROM conflicts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 2);
    EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before + 1);
}

TEST_F(CommitTest, OpenConflictQuotaPerActor) {
    ASSERT_OK(workspace.commit(write_request("op-0", "a.md", "one"), agent));
    for (int i = 1; i <= 51; ++i) {
        // Each text must be different: an equal candidate would be answered by the conflict
        // already open and would not use up quota. Requests 1 to 50 are held and the 51st is
        // refused without adding a row.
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

TEST_F(CommitTest, ResolvingCommitClosesItsConflict) {
    const std::string id = hold_conflict();
    const auto catalog_before = count("SELECT catalog FROM workspace");

    // Base 1 equals the head, so the request commits as revision 2 and closes the conflict in the
    // same call. The last argument turns retry mode off.
    const Receipt receipt =
        value_of(workspace.commit_transaction(write_request("op-3", "a.md", "merged", 1), agent, id, false));
    const auto* committed = std::get_if<CommitOutcome::Committed>(&receipt.outcome);
    ASSERT_NE(committed, nullptr);
    EXPECT_EQ(committed->revision.sequence, 2u);
    // The column holds the sequence of the resolving revision, here 2, and is null while the
    // conflict is open.
    EXPECT_EQ(conflict_column(id, "resolved_by"), "2");
    EXPECT_EQ(conflict_column(id, "pinned"), "0");
    EXPECT_EQ(value_of(workspace.status()).open_conflicts, 0u);
    // The row and the resolution each raise the counter; the stored receipt
    // carries the first, the answer the second.
    EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before + 2);
    EXPECT_EQ(receipt.catalog_watermark, static_cast<std::uint64_t>(catalog_before + 2));
    EXPECT_EQ(sqlite_query(database_of(dir.path()), "SELECT json_extract(receipt, '$.catalog_watermark') "
                                                    "FROM operations WHERE operation_id = 'op-3';"),
              std::to_string(catalog_before + 1));
    EXPECT_EQ(value_of(workspace.read("a.md", std::nullopt)).bytes, bytes_of("merged"));
}

TEST_F(CommitTest, ResolvingIsRefusedUnlessTheConflictIsOpenAndTheGrantResolves) {
    const std::string id = hold_conflict();
    Grant without_resolve = agent;
    without_resolve.resolve = false;
    const std::string discarded = "discarded-conflict";
    // Copies the held conflict under a new id, replacing two columns with literals so that it no
    // longer counts as open. The insert names no columns and so depends on their order in the
    // table; a schema change there must be repeated here. The source row has to exist first.
    sqlite_shell(database_of(dir.path()),
                 "INSERT INTO conflicts SELECT '" + discarded + "', actor, operation_id, base_revision, "
                 "comparison_head, reason, created_at, 0, sealed_request, candidate_digest, -1 "
                 "FROM conflicts WHERE id = '" + id + "';");
    const auto head_before = count("SELECT head FROM workspace");
    const auto catalog_before = count("SELECT catalog FROM workspace");

    struct Case {
        const char* name;
        std::string conflict;
        Grant grant;
        ErrorKind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"grant without resolve", id, without_resolve, ErrorKind::Permission,
         "resolve grant required to resolve conflicts"},
        {"discarded conflict", discarded, agent, ErrorKind::Conflict, "conflict is already resolved"},
        {"unknown conflict", "no-such-conflict", agent, ErrorKind::Internal, "Query returned no rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Retry mode must not get round any of these refusals. All attempts use op-3, which still
        // commits below, so a refused attempt does not use up its operation id.
        for (const bool retry : {false, true})
            EXPECT_ERROR(workspace.commit_transaction(write_request("op-3", "a.md", "merged", 1), c.grant,
                                                      c.conflict, retry),
                         c.kind, c.message);
    }
    EXPECT_EQ(count("SELECT head FROM workspace"), head_before);
    EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before);
    EXPECT_EQ(conflict_column(id, "resolved_by"), "null");

    // Once resolved, a second resolution of the same conflict is refused.
    ASSERT_OK(workspace.commit_transaction(write_request("op-3", "a.md", "merged", 1), agent, id, false));
    // Base 2 is the current head and op-4 is new, so the closed conflict is what stands in the
    // way.
    EXPECT_ERROR(workspace.commit_transaction(write_request("op-4", "a.md", "again", 2), agent, id, false),
                 ErrorKind::Conflict, "conflict is already resolved");
    EXPECT_EQ(count("SELECT head FROM workspace"), head_before + 1);
}

TEST_F(CommitTest, ResolvingRequestThatConflictsAgainLeavesItsConflictOpen) {
    const std::string id = hold_conflict();
    // Base 0 is behind head 1, so this is held back too. Its text differs from the candidate
    // already open, otherwise that conflict would answer and no second one would appear.
    CommitRequest stale_again = write_request("op-3", "a.md", "merged", 0);
    stale_again.mode = CommitMode::ExactHead;

    const Receipt receipt = value_of(workspace.commit_transaction(stale_again, agent, id, false));
    const auto* conflict = std::get_if<CommitOutcome::Conflict>(&receipt.outcome);
    ASSERT_NE(conflict, nullptr);
    EXPECT_NE(conflict->conflict.conflict_id, id);
    EXPECT_EQ(conflict_column(id, "resolved_by"), "null");
    EXPECT_EQ(value_of(workspace.status()).open_conflicts, 2u);
}

// Retry mode: the earlier attempt's operation id is reused on purpose.
TEST_F(CommitTest, RetryModeReplacesTheEarlierAttempt) {
    struct Case {
        const char* name;
        bool retry;
        CommitRequest request;
        // Expected: an error message, or else whether it commits or answers the earlier conflict.
        std::string error;
        bool commits;
    };
    // The base moves from behind the head to 1, which makes this a changed request under an id
    // already used. Retry mode accepts that; outside it the same request is refused.
    CommitRequest rebased = write_request("op-2", "a.md", "two", 1);  // same id, fresh base
    const std::vector<Case> cases = {
        {"same request replays", true, stale_write(), "", false},
        {"changed request commits", true, rebased, "", true},
        {"changed request outside retry mode", false, rebased,
         "operation_id was already used for different content", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The cases all need op-1 and op-2 unused, so each gets its own workspace in a numbered
        // subdirectory.
        workspace = create_workspace(dir.path() / std::to_string(i));
        const std::string id = hold_conflict();
        const auto catalog_before = count("SELECT catalog FROM workspace");

        const auto result = workspace.commit_transaction(c.request, agent, id, c.retry);
        if (!c.error.empty()) {
            EXPECT_ERROR(result, ErrorKind::Conflict, c.error);
            EXPECT_EQ(count("SELECT count(*) FROM conflicts WHERE resolved_by IS NULL"), 1);
            // A refused result holds no receipt, so the checks below must not dereference it.
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message();
        if (c.commits) {
            ASSERT_TRUE(std::holds_alternative<CommitOutcome::Committed>(result->outcome));
            // The earlier attempt is gone, not marked resolved; only the revision raised the counter.
            EXPECT_EQ(count("SELECT count(*) FROM conflicts"), 0);
            EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before + 1);
            EXPECT_EQ(result->catalog_watermark, static_cast<std::uint64_t>(catalog_before + 1));
            EXPECT_EQ(value_of(workspace.commit(rebased, agent)), *result);  // its own receipt now
        } else {
            const auto* conflict = std::get_if<CommitOutcome::Conflict>(&result->outcome);
            ASSERT_NE(conflict, nullptr);
            EXPECT_EQ(conflict->conflict.conflict_id, id);
            EXPECT_EQ(conflict->conflict.candidate, stale_write());
            // Answering with the earlier conflict is a pure replay: the counter stays put and the
            // conflict remains open.
            EXPECT_EQ(count("SELECT catalog FROM workspace"), catalog_before);
            EXPECT_EQ(conflict_column(id, "resolved_by"), "null");
        }
    }
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

// Paths in decomposed form reach the tree in their composed form, through
// every operation: the commit looks the planned entries up by that form.
TEST_F(CommitTest, DecomposedPathsWorkThroughEveryOperation) {
    struct Spelling {
        const char* decomposed;
        const char* composed;
    };
    // The two spellings differ in bytes and in length, so a lookup that compared raw bytes would
    // miss the stored entry.
    const Spelling spellings[] = {
        {"cafe\xcc\x81", "caf\xc3\xa9"},                           // e + U+0301
        {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", "\xed\x95\x9c"},  // Hangul jamo
        {"A\xcc\x8a", "\xc3\x85"},                                 // A + U+030A
    };
    std::uint64_t sequence = 0;
    // Commits one operation as the next revision. A failed assertion in here leaves the lambda
    // only, and the test itself carries on.
    const auto commit = [&](quenlatch_protocol::Operation operation) {
        CommitRequest request;
        // The base must be taken before the increment on the next line: the first call has base 0
        // and id op-1 and makes revision 1. With five commits per spelling, the second spelling
        // starts at base 5 with op-6.
        request.base_revision = sequence;
        request.operation_id = "op-" + std::to_string(++sequence);
        request.actor = Actor{"default-agent", "session", "task", "summary"};
        request.operations.push_back(std::move(operation));
        const Receipt receipt = value_of(workspace.commit(std::move(request), agent));
        ASSERT_TRUE(std::holds_alternative<CommitOutcome::Committed>(receipt.outcome));
    };
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.composed);
        // This local hides the fixture's temporary directory of the same name for the rest of the
        // loop body.
        const std::string dir = std::string("d-") + spelling.decomposed;
        const std::string file = dir + "/" + spelling.decomposed + ".txt";
        const std::string moved = dir + "/" + spelling.decomposed + "-moved.txt";
        commit(op::CreateDir{dir, 0755});
        commit(op::Write{file, bytes_of("small"), 0644});
        // The declared size 3 is the length of "big". The upload is filled and sealed before a
        // commit refers to it by id.
        const std::string upload = value_of(workspace.begin_upload(3, std::nullopt)).upload_id;
        ASSERT_OK(workspace.upload_part(upload, 0, bytes_of("big")));
        ASSERT_OK(workspace.seal_upload(upload));
        commit(op::WriteUpload{file, upload, 0644});
        commit(op::Move{file, moved});
        const auto read = value_of(workspace.read(moved, std::nullopt));
        EXPECT_EQ(read.bytes, bytes_of("big"));
        // The read was asked for the decomposed path, yet the entry reports the composed one, in
        // the directory part as well as the file name.
        EXPECT_EQ(read.entry.path, std::string("d-") + spelling.composed + "/" + spelling.composed + "-moved.txt");
        commit(op::Delete{moved, false});
        EXPECT_EQ(value_of(workspace.list(dir, std::nullopt)).size(), 1u);  // the directory alone
    }
}

TEST_F(CommitTest, ABaseNewerThanTheHeadIsRefused) {
    value_of(workspace.commit(write_request("op-1", "a.md", "one"), agent));
    EXPECT_ERROR(workspace.commit(write_request("op-2", "b.md", "two", 99), agent), ErrorKind::Invalid,
                 "base revision 99 is newer than the head revision 1");
    // One commit succeeded and yet there are two rows, because a new workspace already has a
    // revision before its first commit. The refused request added none.
    EXPECT_EQ(count("SELECT count(*) FROM revisions"), 2);
}

}  // namespace
}  // namespace store_test
