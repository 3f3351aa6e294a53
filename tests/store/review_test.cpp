// Held-back commits after the fact (listing, loading, resolving, retrying a
// memory save, discarding), staged candidates and handoffs, on a real
// workspace database.

#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Conflict;
using quenlatch_protocol::Grant;
using quenlatch_protocol::kDiscardedConflict;
using quenlatch_protocol::Receipt;

// Starts each test at revision 1 with "a.md" written, so that a request on revision 0 is already
// behind. The stored read-only grant for "reader" is there for the test of narrowed rights.
class ReviewTest : public ::testing::Test {
protected:
    ReviewTest() {
        value_of(workspace.grant(Grant::from_profile("reader", "readonly").value()));
        value_of(workspace.commit(write_request("op-1", "a.md", "one"), agent));
    }

    std::int64_t count(const std::string& sql) { return query_integer(workspace.connection(), sql); }
    // Tests read this counter before and after a call to see whether it recorded a change: one
    // step for a success, none for a refusal or a read.
    std::int64_t catalog() { return count("SELECT catalog FROM workspace"); }
    // Works on the database file directly and not through the workspace, which lets a test plant
    // rows that the workspace itself would not write.
    void shell(const std::string& sql) { sqlite_shell(database_of(workspace.root()), sql); }

    // An exact-head request on revision 0, which revision 1 has passed.
    static CommitRequest stale(std::string op_id, std::string path, std::string content,
                               std::string actor = "default-agent") {
        CommitRequest request = write_request(std::move(op_id), std::move(path), content, 0, std::move(actor));
        request.mode = CommitMode::ExactHead;
        return request;
    }
    // Commits a request that must be held back and returns the conflict's id. If the commit goes
    // through, std::get throws, so callers pass requests made by stale().
    std::string hold(const CommitRequest& request) {
        const Receipt held = value_of(workspace.commit(request, agent));
        return std::get<CommitOutcome::Conflict>(held.outcome).conflict.conflict_id;
    }

    TempDir dir;
    // Members are initialized before the constructor's body, so the workspace is open when the
    // body stores its grant and first commit.
    Workspace workspace = create_workspace(dir.path());
    Grant agent = Grant::agent("default-agent");
    Grant owner = Grant::local_owner();
};

TEST_F(ReviewTest, NoConflictsListsEmptyAndLoadsNone) {
    EXPECT_TRUE(value_of(workspace.conflicts()).empty());
    EXPECT_ERROR(workspace.conflict("c-1"), ErrorKind::NotFound, "conflict");
    // The owner has the right to resolve, so the answer here is about the missing conflict and not
    // about permission.
    EXPECT_ERROR(workspace.resolve("c-1", write_request("m", "a.md", "x", 1), owner), ErrorKind::NotFound, "conflict");
}

// Follows two conflicts to their two ends: one is resolved by a merged commit, the other is
// discarded. Both stay in the list afterwards, marked with how they ended.
TEST_F(ReviewTest, ConflictsAreListedLoadedResolvedAndDiscarded) {
    const CommitRequest first = stale("op-2", "a.md", "two");
    const CommitRequest second = stale("op-3", "b.md", "three");
    const std::string resolved = hold(first);
    const std::string discarded = hold(second);

    auto listed = value_of(workspace.conflicts());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].conflict_id, resolved);
    EXPECT_EQ(listed[1].conflict_id, discarded);
    // Listing leaves the held request out; loading a single conflict brings it back, equal to the
    // one that was submitted. Apart from that field the two answers must agree.
    EXPECT_FALSE(listed[0].candidate);
    EXPECT_TRUE(listed[0].pinned);
    EXPECT_EQ(listed[0].base_revision, 0u);
    // The request was based on revision 0 and held against head 1, and both numbers are kept with
    // the conflict.
    EXPECT_EQ(listed[0].comparison_head, 1u);
    const Conflict loaded = value_of(workspace.conflict(resolved));
    EXPECT_EQ(loaded.candidate, first);
    Conflict without_candidate = loaded;
    without_candidate.candidate.reset();
    EXPECT_EQ(without_candidate, listed[0]);

    const auto before_discard = catalog();
    ASSERT_OK(workspace.discard_conflict(discarded, owner));
    EXPECT_EQ(catalog(), before_discard + 1);
    // Discarding twice and discarding an unknown id get the same answer, and neither moves the
    // catalog. Loading or resolving an unknown id reports not found instead.
    for (const std::string& id : {discarded, std::string("no-such-conflict")})
        EXPECT_ERROR(workspace.discard_conflict(id, owner), ErrorKind::Conflict,
                     "conflict was already resolved or discarded");
    EXPECT_EQ(catalog(), before_discard + 1);
    EXPECT_ERROR(workspace.resolve(discarded, write_request("m", "b.md", "merged", 1), owner), ErrorKind::Conflict,
                 "conflict is already resolved");

    // The merged request is based on the head, revision 1, and becomes revision 2, the number the
    // conflict later shows as its resolver.
    const Receipt receipt = value_of(workspace.resolve(resolved, write_request("m", "a.md", "merged", 1), owner));
    ASSERT_TRUE(std::holds_alternative<CommitOutcome::Committed>(receipt.outcome));
    EXPECT_EQ(value_of(workspace.read("a.md", std::nullopt)).bytes, bytes_of("merged"));
    // Base 2 is the current head here, so the refusal comes from the conflict being closed and not
    // from a stale request.
    EXPECT_ERROR(workspace.resolve(resolved, write_request("m2", "a.md", "again", 2), owner), ErrorKind::Conflict,
                 "conflict is already resolved");

    listed = value_of(workspace.conflicts());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].resolved_by, std::optional<std::uint64_t>(2));
    // A discarded conflict has no resolving revision, so the same field carries a reserved value.
    // Both ends release the pin and take the conflict out of the open count.
    EXPECT_EQ(listed[1].resolved_by, std::optional<std::uint64_t>(kDiscardedConflict));
    EXPECT_FALSE(listed[0].pinned);
    EXPECT_FALSE(listed[1].pinned);
    EXPECT_EQ(value_of(workspace.status()).open_conflicts, 0u);
}

// The right to resolve or discard is the presented grant narrowed by the
// stored grants of its principal and of the actor: naming oneself the owner,
// or presenting the owner profile, lifts nothing.
TEST_F(ReviewTest, ResolvingAndDiscardingNeedTheNarrowedResolveRight) {
    const std::string id = hold(stale("op-2", "a.md", "two"));
    // A copy of the agent's grant with one right removed, so that right alone explains the first
    // refusal.
    Grant no_resolve = agent;
    no_resolve.resolve = false;
    struct Case {
        const char* name;
        Grant grant;
        std::optional<std::string> actor;
    };
    // The cases lack the right in different places: in the presented grant, in the stored grant of
    // its principal, in a principal that has no stored grant, and in the actor the owner acts for.
    const std::vector<Case> cases = {
        {"presented grant without resolve", no_resolve, std::nullopt},
        {"owner profile under a read-only principal", Grant::owner("reader"), std::nullopt},
        {"owner profile under an unknown principal", Grant::owner("stranger"), std::nullopt},
        {"local-owner acting for a read-only actor", owner, "reader"},
    };
    const auto catalog_before = catalog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a named actor the request is made in the name of the grant's principal, so that
        // only the case about an actor brings in a second identity.
        const std::string actor = c.actor.value_or(c.grant.principal);
        EXPECT_ERROR(workspace.resolve(id, write_request("m", "a.md", "x", 1, actor), c.grant), ErrorKind::Permission,
                     "resolve grant required");
        // The right is checked before the conflict is looked up: a caller without it gets the same
        // refusal for an unknown id and learns nothing about which ids exist.
        EXPECT_ERROR(workspace.resolve("no-such-conflict", write_request("m", "a.md", "x", 1, actor), c.grant),
                     ErrorKind::Permission, "resolve grant required");
        EXPECT_ERROR(workspace.discard_conflict(id, c.grant, c.actor), ErrorKind::Permission,
                     "resolve grant required to discard a conflict");
    }
    EXPECT_EQ(catalog(), catalog_before);
    EXPECT_FALSE(value_of(workspace.conflict(id)).resolved_by);
    // The agent's unchanged grant can still discard the conflict, so the refusals above came from
    // the missing right and left the conflict open.
    ASSERT_OK(workspace.discard_conflict(id, agent, "default-agent"));
}

// Damages one conflict in two steps, first its sealed request and then its plainly stored actor,
// and checks which calls still work after each.
TEST_F(ReviewTest, UnreadableStoredConflictsAreIntegrityFailures) {
    const std::string id = hold(stale("op-2", "a.md", "two"));
    // Sealed under another workspace's keys: listed, but its candidate does not open.
    TempDir other_dir;
    Workspace other = create_workspace(other_dir.path());
    value_of(other.commit(write_request("op-1", "a.md", "one"), agent));
    value_of(other.commit(stale("op-9", "z.md", "z"), agent));
    // The other workspace holds exactly one conflict, so this query gives one sealed text. It is
    // well formed but sealed under other keys.
    const std::string foreign_sealed = sqlite_query(database_of(other.root()), "SELECT sealed_request FROM conflicts;");
    shell("UPDATE conflicts SET sealed_request = '" + foreign_sealed + "' WHERE id = '" + id + "';");
    // Listing does not open sealed requests, so it still works, while loading or resolving this
    // conflict must open its request and fails.
    EXPECT_EQ(value_of(workspace.conflicts()).size(), 1u);
    const auto opened = workspace.conflict(id);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::Integrity) << opened.error().message();
    EXPECT_FALSE(workspace.resolve(id, write_request("m", "a.md", "x", 1), owner));

    // The actor is stored as JSON outside the sealed text, and listing does read it, so now the
    // list fails as well.
    shell("UPDATE conflicts SET actor = 'not json' WHERE id = '" + id + "';");
    const auto listed = workspace.conflicts();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), ErrorKind::Integrity);
    EXPECT_TRUE(listed.error().message().starts_with("stored JSON invalid: ")) << listed.error().message();
    EXPECT_EQ(workspace.conflict(id).error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(workspace.resolve(id, write_request("m", "a.md", "x", 1), owner).error().kind(), ErrorKind::Integrity);
    // A handoff records the open conflicts, so an unreadable one stops it too. It must not be
    // written with a conflict silently left out.
    EXPECT_EQ(workspace.create_handoff("o", 1, std::nullopt, "v", "n").error().kind(), ErrorKind::Integrity);
    // Discarding still works on the damaged row, which leaves a way to get rid of it.
    ASSERT_OK(workspace.discard_conflict(id, owner));
}

// A memory save held back only because index files collided may be retried
// when the actor, the operation id and every other written file are the same.
TEST_F(ReviewTest, MemoryRetryComparesFactWritesActorAndOperationId) {
    // The saves below write into these directories, so they are made first, as revision 2. The
    // operation given to write_request is only a filler and is replaced.
    CommitRequest folders = write_request("dirs", "x", "", 1);
    folders.operations = {op::CreateDir{"memory", 0755}, op::CreateDir{"memory/facts", 0755},
                          op::CreateDir{"memory/pilot", 0755}, op::CreateDir{"notes", 0755},
                          op::CreateDir{"notes/x", 0755}};
    value_of(workspace.commit(folders, agent));
    // Builds the same save each time for one id, on base 0, so that it is held back. The cases
    // refer to its writes by position: 0 is the fact, 1 the pilot index, 2 the nested index and 3
    // the root file.
    const auto memory_save = [](std::string op_id) {
        CommitRequest request = stale(op_id, "memory/facts/x.md", "fact");
        request.operations.push_back(op::Write{"memory/pilot/MEMORY.md", bytes_of("index 1"), 0644});
        request.operations.push_back(op::Write{"notes/x/MEMORY.md", bytes_of("notes 1"), 0644});
        request.operations.push_back(op::Write{"MEMORY.md", bytes_of("root 1"), 0644});
        return request;
    };
    struct Case {
        const char* name;
        std::function<void(CommitRequest&)> change;
        bool passes;
    };
    // Returns a change that replaces the bytes of one write and leaves its path and mode alone.
    // The position must belong to a write, or std::get throws.
    const auto rewrite = [](std::size_t index, const char* text) {
        return [=](CommitRequest& request) { std::get<op::Write>(request.operations[index]).bytes = bytes_of(text); };
    };
    // A MEMORY.md inside a folder counts as an index and may differ. The one at the root does not:
    // it is compared like a fact, so changing it refuses the retry.
    const std::vector<Case> cases = {
        {"pilot index differs", rewrite(1, "index 2"), true},
        {"nested index differs", rewrite(2, "notes 2"), true},
        {"other operations differ",
         [](CommitRequest& request) {
             request.operations.push_back(op::CreateDir{"memory/more", 0755});
         },
         true},
        {"root MEMORY.md differs", rewrite(3, "root 2"), false},
        {"fact differs", rewrite(0, "other fact"), false},
        {"actor differs", [](CommitRequest& request) { request.actor.actor = "local-owner"; }, false},
        {"operation id differs", [](CommitRequest& request) { request.operation_id = "elsewhere"; }, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has its own operation id, shared by the held save and its retry, because the
        // retry must keep the id of what it replaces.
        const std::string op_id = "mem-" + std::to_string(i);
        const std::string id = hold(memory_save(op_id));
        CommitRequest retry = memory_save(op_id);
        // Earlier cases that passed have moved the head, so the retry is placed on the current
        // one. The case's change comes last and is then the only difference that matters to the
        // comparison.
        retry.base_revision = value_of(workspace.status()).head_revision;
        retry.mode = CommitMode::CheckTouched;
        c.change(retry);
        const auto result = workspace.retry_compatible_memory(retry, owner, id);
        if (!c.passes) {
            EXPECT_ERROR(result, ErrorKind::Conflict, "memory retry must preserve actor, operation ID and fact bytes");
            // A refused retry leaves the conflict open, so it is discarded before the next case
            // starts.
            ASSERT_OK(workspace.discard_conflict(id, owner));
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_TRUE(std::holds_alternative<CommitOutcome::Committed>(result->outcome));
        // A successful retry removes the conflict's row altogether, whereas a resolved conflict
        // stays in the list.
        EXPECT_EQ(count("SELECT count(*) FROM conflicts WHERE id = '" + id + "'"), 0);
    }
    EXPECT_ERROR(workspace.retry_compatible_memory(memory_save("x"), owner, "no-such-conflict"), ErrorKind::NotFound,
                 "conflict");
}

// Staging keeps a request for later without committing it. The test follows three candidates, two
// of them identical, through storing, loading and listing.
TEST_F(ReviewTest, StagedCandidatesAreSealedListedNewestFirstAndKept) {
    EXPECT_TRUE(value_of(workspace.staged_list()).empty());
    CommitRequest moved = write_request("s-1", "b.md", "moved", 1);
    // Three operations name four paths, "a.md" and "b.md" by the move, then "b.md" again and
    // "Z.md". The summary must count three operations but give each path once, in byte order,
    // where upper case comes first.
    moved.operations = {op::Move{"a.md", "b.md"}, op::Write{"b.md", bytes_of("moved"), 0644},
                        op::Write{"Z.md", bytes_of("z"), 0644}};
    // A request without operations is still accepted, and its summary shows a count of zero and no
    // paths.
    CommitRequest empty = write_request("s-2", "x", "", 1);
    empty.operations.clear();

    const auto catalog_before = catalog();
    const std::string first = value_of(workspace.stage(moved));
    const std::string again = value_of(workspace.stage(moved));
    const std::string last = value_of(workspace.stage(empty));
    // Staging the same request again makes a second candidate with its own id; nothing is merged.
    EXPECT_NE(first, again);
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(catalog(), catalog_before + 3);
    EXPECT_EQ(value_of(workspace.staged(first)), moved);
    // The word "moved" is in the content of the staged file, so finding it in no sealed text shows
    // that content is not stored in the clear. The actor, in contrast, can be queried as a column.
    EXPECT_EQ(count("SELECT count(*) FROM staged WHERE actor = 'default-agent' AND instr(sealed_request, 'moved') = 0"),
              3);

    const auto summaries = value_of(workspace.staged_list());
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0].staged_id, last);
    EXPECT_EQ(summaries[0].operation_count, 0u);
    EXPECT_TRUE(summaries[0].paths.empty());
    // The summaries run newest first, so the first candidate staged is the last of the three.
    EXPECT_EQ(summaries[2].staged_id, first);
    EXPECT_EQ(summaries[2].operation_count, 3u);
    EXPECT_EQ(summaries[2].paths, (std::vector<std::string>{"Z.md", "a.md", "b.md"}));
    EXPECT_EQ(summaries[2].base_revision, 1u);
    EXPECT_EQ(summaries[2].actor, moved.actor);
    // Loading and listing only read, so the catalog still stands at the three steps made by
    // staging.
    EXPECT_EQ(catalog(), catalog_before + 3);

    EXPECT_ERROR(workspace.staged("no-such-stage"), ErrorKind::NotFound, "staged change set no-such-stage");
    // A candidate sealed under another workspace's keys fails itself and the list, not its neighbours.
    TempDir other_dir;
    Workspace other = create_workspace(other_dir.path());
    value_of(other.stage(empty));
    // Copies the actor and time of an existing row, so the sealed text is the only thing wrong
    // with the planted one.
    shell("INSERT INTO staged SELECT 'foreign', actor, '" +
          sqlite_query(database_of(other.root()), "SELECT sealed_request FROM staged;") +
          "', created_at FROM staged LIMIT 1;");
    EXPECT_EQ(workspace.staged("foreign").error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(workspace.staged_list().error().kind(), ErrorKind::Integrity);
    // A neighbour of the planted row can still be loaded by its id, although the list as a whole
    // fails.
    EXPECT_EQ(value_of(workspace.staged(last)), empty);
}

// Creates one handoff before there are conflicts and one after, then checks what was recorded, how
// it is stored and how many a listing returns.
TEST_F(ReviewTest, HandoffsSnapshotOpenConflictsAndListNewestFirst) {
    EXPECT_TRUE(value_of(workspace.handoffs(std::nullopt, 50)).empty());
    const auto catalog_before = catalog();
    const auto plain = value_of(workspace.create_handoff("first", 1, std::nullopt, "not run", "resume"));
    EXPECT_EQ(catalog(), catalog_before + 1);
    EXPECT_TRUE(plain.conflicts.empty());
    EXPECT_EQ(plain.handoff_id.size(), 36u);

    // Three conflicts are held and the middle one is discarded. The handoff must name the other
    // two, in the order they were held.
    const std::string open_one = hold(stale("op-2", "a.md", "two"));
    const std::string gone = hold(stale("op-3", "b.md", "three"));
    const std::string open_two = hold(stale("op-4", "c.md", "four"));
    ASSERT_OK(workspace.discard_conflict(gone, owner));
    // The result revision 7 is recorded as given, although the workspace has only reached revision
    // 1.
    const auto noted = value_of(workspace.create_handoff("second", 1, 7, "ctest", "merge"));
    EXPECT_EQ(noted.conflicts, (std::vector<std::string>{open_one, open_two}));

    const auto stored = [&](const std::string& id) {
        return sqlite_query(database_of(workspace.root()), "SELECT value FROM handoffs WHERE id = '" + id + "';");
    };
    // An empty conflict list and an absent result revision are left out of the stored JSON, not
    // written as an empty array or null.
    EXPECT_EQ(stored(plain.handoff_id).find("\"conflicts\""), std::string::npos);
    EXPECT_EQ(stored(plain.handoff_id).find("\"result_revision\""), std::string::npos);
    // The stored form is fixed to the byte: the base revision is a string, the result revision a
    // number, and they follow each other in this order. Changing either would change the format of
    // handoffs already stored.
    EXPECT_NE(stored(noted.handoff_id).find("\"base_revision\":\"1\",\"result_revision\":7,"), std::string::npos);

    const auto catalog_after = catalog();
    EXPECT_EQ(value_of(workspace.handoffs(std::nullopt, 50)), (std::vector{noted, plain}));
    // A limit of 0 is raised to 1, so it gives the newest handoff and not an empty list.
    EXPECT_EQ(value_of(workspace.handoffs(std::nullopt, 0)), (std::vector{noted}));
    EXPECT_EQ(value_of(workspace.handoffs(plain.handoff_id, 0)), (std::vector{plain}));
    // An unknown id gives an empty list here, where an unknown conflict or staged candidate is an
    // error.
    EXPECT_TRUE(value_of(workspace.handoffs(std::string("no-such-handoff"), 50)).empty());
    EXPECT_EQ(catalog(), catalog_after);

    // Copies the plain handoff 1001 times as "h1" to "h1001", with the id inside the JSON changed
    // to match its row. With the two made above that is 1003 rows.
    shell(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
        "INSERT INTO handoffs SELECT 'h' || i, json_set(value, '$.handoff_id', 'h' || i) "
        "FROM n, handoffs WHERE handoffs.id = '" +
        plain.handoff_id + "';");
    // The limit is capped: 5000 are asked for and 1003 exist, but 1000 come back.
    EXPECT_EQ(value_of(workspace.handoffs(std::nullopt, 5000)).size(), 1000u);

    // The value stays valid JSON but lacks a required field, and that is reported like JSON that
    // does not parse. Only "h1" is changed, so the call asks for it by id.
    shell("UPDATE handoffs SET value = json_remove(value, '$.objective') WHERE id = 'h1';");
    const auto unreadable = workspace.handoffs(std::string("h1"), 1);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind(), ErrorKind::Integrity);
    EXPECT_TRUE(unreadable.error().message().starts_with("stored JSON invalid: ")) << unreadable.error().message();
}

}  // namespace
}  // namespace store_test
