// Chain and tip verification against histories tampered with from outside.

#include <gtest/gtest.h>

#include <random>

#include "chain_builder.hpp"
#include "core/hash.hpp"
#include "protocol/json/codec.hpp"
#include "store/sqlite/history/changes_in_place.hpp"
#include "store/sqlite/history/history.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/tree/tree_hash.hpp"
#include "store/sqlite/history/verify.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace json = quenlatch_protocol::json;
namespace sqlite = quenlatch_store::sqlite;
using quenlatch_core::hash::canonical_tree_hash;

// Genesis and five revisions; the last one moves a file.
void build_five(Workspace& workspace) {
    auto builder = value_of(ChainBuilder::resume(workspace.connection()));
    // All five revisions are appended inside one transaction and appear together at the commit.
    // They take sequences 1 to 5 after the genesis at 0, and the SQL and messages in the tests
    // below rely on those numbers.
    auto transaction = value_of(sqlite::Transaction::begin(workspace.connection()));
    value_of(builder.append({file_entry("a.txt", "1"), dir_entry("src")}));
    value_of(builder.append({file_entry("src/main.cpp", "2")}));
    value_of(builder.append({file_entry("a.txt", "3")}));
    value_of(builder.append({symlink_entry("link", "a.txt")}, {"src/main.cpp"}));
    value_of(builder.append({}, {}, {{"a.txt", "b/a.txt"}}));
    value_of(transaction.commit());
}

// Rows whose actor and changes both read where they stand.
std::size_t rows_read_in_place(Workspace& workspace) {
    // Counts a row only when both columns can be read in place, so one column in another form is
    // enough to leave it out. The tests use the count to prove which of the two readers a history
    // is going to meet.
    auto statement = value_of(workspace.connection().prepare("SELECT actor, changes FROM revisions"));
    std::size_t count = 0;
    sqlite::ActorInPlace actor;
    std::vector<sqlite::ChangeInPlace> changes;
    while (value_of(statement.step()))
        if (sqlite::read_actor_in_place(value_of(statement.text(0)), actor) &&
            sqlite::read_changes_in_place(value_of(statement.text(1)), changes))
            ++count;
    return count;
}

// SQLite reports a negative cache_size as a size in KiB and a positive one as pages, so -3000
// stands for 3000 KiB.
std::int64_t cache_size(Workspace& workspace) {
    auto statement = value_of(workspace.connection().prepare("PRAGMA cache_size"));
    EXPECT_TRUE(statement.require_row().has_value());
    return value_of(statement.integer(0));
}

TEST(VerifyChain, ASoundHistoryVerifies) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    // With only the genesis there is one revision at sequence 0, and its tree hash is that of an
    // empty tree.
    auto genesis = value_of(sqlite::verify_revision_chain(workspace.connection()));
    EXPECT_EQ(genesis.head, 0u);
    EXPECT_EQ(genesis.revision_count, 1u);
    EXPECT_EQ(genesis.tree_hash, canonical_tree_hash({}));

    build_five(workspace);
    // Sets a recognisable value first, so the check after the scan can tell the caller's setting
    // given back from some other size left in place.
    ASSERT_OK(workspace.connection().execute("PRAGMA cache_size = -3000"));
    const auto chain = value_of(sqlite::verify_revision_chain(workspace.connection()));
    EXPECT_EQ(cache_size(workspace), -3000);  // the scan's own small cache is given back
    const auto tip = value_of(workspace.revisions(1)).front();
    EXPECT_EQ(chain.head, 5u);
    EXPECT_EQ(chain.revision_count, 6u);
    EXPECT_EQ(chain.checked_in_place, 5u);  // all but the genesis, whose rules the full check holds
    EXPECT_EQ(chain.head_hash, tip.hash);
    EXPECT_EQ(chain.tree_hash, tip.tree_hash);
    // The move left the old path and added the new one.
    const auto tree = value_of(sqlite::entries_at(workspace.connection(), 5));
    EXPECT_FALSE(tree.contains("a.txt"));
    EXPECT_TRUE(tree.contains("b/a.txt"));
    // The tip check is run on each revision and not just on the head, so it has to hold for the
    // tree as it stood at any sequence.
    for (const auto& revision : value_of(sqlite::all_revisions(workspace.connection())))
        ASSERT_OK(sqlite::verify_revision_tip(workspace.connection(), revision));
}

TEST(VerifyChain, TamperedHistoriesAreRefusedAtTheFirstBadRevision) {
    // One text covers every field that enters the revision's hash, so the actor case and the
    // changed entry case expect the same message and differ only in the sequence.
    const auto fields_altered = [](int sequence) {
        return "revision " + std::to_string(sequence) +
               " hash mismatch; actor, operation ID, changes, timestamp, or parent metadata was modified";
    };
    // Each case damages one thing, and its message fixes which check answers first. A changed
    // tree_hash or parent_hash would also break the revision's own hash, yet the expected texts
    // name the tree or the parent link, so those comparisons come before the hash. In the entry
    // case, mode 420 is octal 0644 and 493 is 0755.
    const struct {
        const char* name;
        std::string sql;
        std::string message;  // "{tree}" stands for the computed tree hash of revision 3
    } cases[] = {
        {"actor", R"(UPDATE revisions SET actor = '{"actor":"mallory","session":"","task":"","summary":""}' WHERE sequence = 3;)",
         fields_altered(3)},
        {"tree hash only", "UPDATE revisions SET tree_hash = 'feed' WHERE sequence = 3;",
         "revision 3 tree hash mismatch: computed {tree}, stored feed"},
        {"entry in a change", "UPDATE revisions SET changes = replace(changes, '\"mode\":420', '\"mode\":493') "
                              "WHERE sequence = 2;",
         fields_altered(2)},
        {"gap", "DELETE FROM revisions WHERE sequence = 2;",
         "revision sequence is not contiguous: expected 2 after 1, found 3"},
        {"parent link", "UPDATE revisions SET parent_hash = 'x' WHERE sequence = 4;",
         "revision 4 parent hash does not match revision 3 hash"},
        {"truncated", "DELETE FROM revisions WHERE sequence = 0;",
         "revision history is truncated: genesis sequence must be 0, found 1"},
        {"genesis operation", "UPDATE revisions SET operation_id = 'boot' WHERE sequence = 0;",
         "revision 0 is not the genesis operation: boot"},
        {"genesis parent", "UPDATE revisions SET parent_hash = 'p' WHERE sequence = 0;",
         "genesis revision must have an empty parent hash"},
        {"genesis changes", "UPDATE revisions SET changes = '[{\"operation\":\"write\"}]' WHERE sequence = 0;",
         "genesis revision must not contain changes"},
        {"empty", "DELETE FROM revisions;", "revision history is empty; genesis revision is missing"},
        // A later row that does not decode is answered before an earlier failed check.
        {"undecodable after bad", "UPDATE revisions SET parent_hash = 'x' WHERE sequence = 2;"
                                  "UPDATE revisions SET actor = '{}' WHERE sequence = 4;",
         "stored JSON invalid: missing field `actor` at line 1 column 2"},
    };
    // Each case twice: rows in the writer's form, checked where they stand,
    // and the same rows with a space after them, which only the full reader
    // reads (at the same positions, so its messages do not move).
    for (const bool in_place : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (in_place ? ", in place" : ", decoded"));
            TempDir dir;
            auto workspace = create_workspace(dir.path());
            build_five(workspace);
            // The expected hash is taken while the history is still whole, because some cases
            // delete the very revisions it is built from.
            const auto tree3 = canonical_tree_hash(value_of(sqlite::entries_at(workspace.connection(), 3)));
            // A trailing space keeps the JSON valid and its values the same, but is enough to turn
            // away the in-place readers. The count on the next line proves it, with 6 rows or
            // none, and has to come before the case's own SQL, which may remove or rewrite rows.
            if (!in_place) sqlite_shell(database_of(dir.path()), "UPDATE revisions SET actor = actor || ' ', changes = changes || ' ';");
            EXPECT_EQ(rows_read_in_place(workspace), in_place ? 6u : 0u);
            sqlite_shell(database_of(dir.path()), c.sql);
            std::string message = c.message;
            // Only the tree hash case has the six-character marker; the other messages pass
            // through unchanged.
            if (const auto at = message.find("{tree}"); at != std::string::npos) message.replace(at, 6, tree3);
            EXPECT_ERROR(sqlite::verify_revision_chain(workspace.connection()), ErrorKind::Integrity, message);
        }
    }
}

// A tamperer who stores an entry in another form than the writer's and
// hashes the revision over that text: the check writes the entry again, so
// the revision is refused, and never taken on the strength of its stored text.
TEST(VerifyChain, AnEntryHashedOverAnotherFormThanTheWritersIsRefused) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    build_five(workspace);
    // The list starts with the genesis at sequence 0, so index 3 is also sequence 3.
    const auto revision = value_of(sqlite::all_revisions(workspace.connection())).at(3);
    // Rebuilds the revision's hash from its fields. An empty argument hashes each change's after
    // entry in its compact form; any other text is hashed in its place, which gives the hash that
    // would belong to that text.
    const auto hash_over = [&](std::string_view after_text) {
        quenlatch_core::hash::RevisionHash hash;
        hash.begin(revision.parent_hash, revision.tree_hash, revision.sequence, revision.timestamp,
                   revision.operation_id, revision.actor.actor, revision.actor.session, revision.actor.task,
                   revision.actor.summary);
        for (const auto& change : revision.changes) {
            const std::string before = json::to_compact(change.before);
            hash.change(change.operation, before, after_text.empty() ? json::to_compact(change.after) : after_text);
        }
        return hash.finish();
    };
    // Proves that the lambda hashes just as the stored revision was hashed. Without this, the
    // refusal below could come from a mistake in the test's own hash.
    ASSERT_EQ(hash_over({}), revision.hash);
    const std::string after = json::to_compact(revision.changes.back().after);
    // The compact entry starts with the 8 characters {"path": and substr(8) keeps what follows
    // them. The result is the same JSON value with one space more, so only its text differs.
    const std::string spaced = std::string("{\"path\": ") + after.substr(8);
    // The lambda puts its text in place of every after entry, so the forged hash fits the stored
    // changes only when there is exactly one.
    ASSERT_EQ(revision.changes.size(), 1u);
    std::string changes = json::to_compact(revision.changes);
    changes.replace(changes.find(after), after.size(), spaced);
    {
        auto update = value_of(workspace.connection().prepare("UPDATE revisions SET changes = ?1, hash = ?2 WHERE sequence = 3"));
        ASSERT_OK(update.bind_all(changes, hash_over(spaced)));
        ASSERT_OK(update.run());
        // Points revision 4 at the forged hash so that the link between the two rows still holds.
        // Revision 4's own hash was made over the old parent hash and no longer fits, so it is the
        // number 3 in the message that shows the forged revision itself was refused.
        auto relink = value_of(workspace.connection().prepare("UPDATE revisions SET parent_hash = ?1 WHERE sequence = 4"));
        ASSERT_OK(relink.bind_all(hash_over(spaced)));
        ASSERT_OK(relink.run());
    }
    EXPECT_ERROR(sqlite::verify_revision_chain(workspace.connection()), ErrorKind::Integrity,
                 "revision 3 hash mismatch; actor, operation ID, changes, timestamp, or parent metadata was modified");
}

TEST(VerifyChain, AVanishedHeadEntryFailsOnlyAtTheStoredTree) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    build_five(workspace);
    const auto tip = value_of(workspace.revisions(1)).front();
    // Removes only the current row of link, which was added in revision 4, and leaves the
    // revisions table as it was. The chain therefore still replays to its recorded hashes, and the
    // loss shows only when the stored entries are compared with the tip.
    sqlite_shell(database_of(dir.path()), "DELETE FROM entries WHERE path = 'link' AND valid_to IS NULL;");
    // Read after the deletion, so both messages expect the hash of the tree without link. The
    // chain check calls that tree materialized and the tip check calls it computed.
    auto tree = value_of(sqlite::entries_at(workspace.connection(), 5));
    EXPECT_ERROR(sqlite::verify_revision_chain(workspace.connection()), ErrorKind::Integrity,
                 "revision 5 tree hash mismatch: materialized " + canonical_tree_hash(tree) + ", stored " +
                     tip.tree_hash);
    EXPECT_ERROR(sqlite::verify_revision_tip(workspace.connection(), tip), ErrorKind::Integrity,
                 "revision 5 tree hash mismatch: computed " + canonical_tree_hash(tree) + ", stored " +
                     tip.tree_hash);
}

TEST(VerifyTip, RevisionZeroPassesAndAMissingParentIsADatabaseError) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    build_five(workspace);
    auto revisions = value_of(sqlite::all_revisions(workspace.connection()));
    // Only the copy in memory is damaged. The tip check still accepts it, so it does not compare
    // the genesis revision's hash; the chain check has its own rules for that row.
    revisions[0].hash = "damaged";
    ASSERT_OK(sqlite::verify_revision_tip(workspace.connection(), revisions[0]));
    // The history ends at sequence 5, so no stored row can be the parent of revision 40. The
    // failed lookup comes back as an Internal error and not as an Integrity one.
    revisions[3].sequence = 40;
    EXPECT_ERROR(sqlite::verify_revision_tip(workspace.connection(), revisions[3]), ErrorKind::Internal,
                 "Query returned no rows");
}

// Opening refuses a database changed behind its back, each with its own text.
TEST(OpenWorkspace, RefusesHistoriesTamperedWithTheSqliteShell) {
    // The first two cases break the chain itself. The other three leave the chain whole and change
    // only the workspace row, showing that the head number and the head hash are each compared
    // with the tip: the fourth case keeps head at 5 and is still refused.
    const struct {
        const char* name;
        const char* sql;
        std::string message;
    } cases[] = {
        {"changed revision row",
         R"(UPDATE revisions SET actor = json_set(actor, '$.summary', 'edited') WHERE sequence = 4;)",
         "revision 4 hash mismatch; actor, operation ID, changes, timestamp, or parent metadata was modified"},
        {"broken sequence", "UPDATE revisions SET sequence = 7 WHERE sequence = 5;",
         "revision sequence is not contiguous: expected 5 after 4, found 7"},
        {"head behind the tip", "UPDATE workspace SET head = 4;",
         "workspace head metadata does not match the verified revision chain tip 5"},
        {"head hash of another revision",
         "UPDATE workspace SET head_hash = (SELECT hash FROM revisions WHERE sequence = 4);",
         "workspace head metadata does not match the verified revision chain tip 5"},
        {"negative head", "UPDATE workspace SET head = -1;",
         "workspace head metadata does not match the verified revision chain tip 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            // The inner block closes the workspace that built the history, so the opens below read
            // it from disk. The first of them must succeed, which proves that the later refusal
            // comes from the case's SQL alone.
            auto workspace = create_workspace(dir.path());
            build_five(workspace);
        }
        ASSERT_OK(Workspace::open(dir.path(), std::nullopt));
        sqlite_shell(database_of(dir.path()), c.sql);
        EXPECT_ERROR(Workspace::open(dir.path(), std::nullopt), ErrorKind::Integrity, c.message);
    }
}

// Opening keeps the replayed head tree for the checks that follow; a row
// changed behind the open workspace's back is still noticed by them.
TEST(OpenWorkspace, TheHeadTreeKeptFromVerificationYieldsToChangesMadeSince) {
    TempDir dir;
    {
        auto workspace = create_workspace(dir.path());
        build_five(workspace);
    }
    auto workspace = value_of(Workspace::open(dir.path(), std::nullopt));
    const auto tip = value_of(workspace.revisions(1)).front();
    // The first status call succeeds against the untouched history. The same call after the edit
    // has to fail, so an answer from the kept tree alone would not pass.
    EXPECT_EQ(value_of(workspace.status()).tree_hash, tip.tree_hash);
    sqlite_shell(database_of(dir.path()), "UPDATE entries SET mode = 448 WHERE path = 'b/a.txt' AND valid_to IS NULL;");
    const auto changed = canonical_tree_hash(value_of(sqlite::entries_at(workspace.connection(), 5)));
    // Guards the test itself: if mode 448, octal 0700, had left the tree hash unchanged, there
    // would be nothing for status to notice.
    ASSERT_NE(changed, tip.tree_hash);
    EXPECT_ERROR(workspace.status(), ErrorKind::Integrity,
                 "revision 5 tree hash mismatch: computed " + changed + ", stored " + tip.tree_hash);
}

TEST(OpenWorkspace, AHeadAheadOfAGenesisOnlyHistoryIsRefused) {
    TempDir dir;
    // The returned workspace is not kept, so it is destroyed at the end of this statement, before
    // the shell changes the database.
    create_workspace(dir.path());
    sqlite_shell(database_of(dir.path()), "UPDATE workspace SET head = 1;");
    EXPECT_ERROR(Workspace::open(dir.path(), std::nullopt), ErrorKind::Integrity,
                 "workspace head metadata does not match the verified revision chain tip 0");
}

// The replay keeps its hash incrementally; it must equal the real function's
// hash of the same tree after every step, whatever the order of changes.
TEST(ReplayedTreeHash, EqualsTheCanonicalTreeHashAfterEveryStep) {
    std::mt19937 random(20260102);
    std::vector<std::string> paths;
    for (const char* dir : {"", "a/", "a/b/", "a.b/", "z/"})
        for (int i = 0; i < 60; ++i) paths.push_back(std::string(dir) + "file-" + std::to_string(i * 7 % 60));
    paths.push_back("a");
    paths.push_back("a\x7f");

    sqlite::ReplayedTreeHash replayed;
    Tree tree;
    EXPECT_EQ(replayed.hash(), canonical_tree_hash(tree));
    for (int step = 0; step < 400; ++step) {
        // Steps 0, 50, 100 and so on make up to 200 changes before the next hash and the others at
        // most 5, so both large and small batches are tried.
        const int changes = 1 + static_cast<int>(random() % (step % 50 == 0 ? 200 : 5));
        for (int i = 0; i < changes; ++i) {
            const auto& path = paths[random() % paths.size()];
            // About a third of the changes are removals, and the path drawn may not be in the
            // tree. Removing an absent path must then leave the hash as it was, just as erase
            // leaves the tree.
            if (random() % 3 == 0) {
                tree.erase(path);
                replayed.remove(path);
            } else {
                // With only four seeds, the same path is often written again, sometimes with an
                // equal entry. One write in five or so is a symlink, so a path can also change its
                // kind.
                const std::string seed = std::to_string(random() % 4);
                Entry entry = random() % 5 == 0 ? symlink_entry(path, seed) : file_entry(path, seed, 0600 + random() % 8);
                tree.insert_or_assign(path, entry);
                replayed.put(entry);
            }
        }
        ASSERT_EQ(replayed.hash(), canonical_tree_hash(tree)) << "step " << step;
    }
    // A growing log, with now and then a change further back.
    for (int step = 0; step < 300; ++step) {
        for (int i = 0; i < 7; ++i) {
            // Starting at 100000 keeps every number at six digits, up to 102099, so text order is
            // also number order. The prefix zz/ sorts after all the earlier paths, so each new
            // entry lands at the end of the tree.
            const Entry entry = file_entry("zz/log-" + std::to_string(100000 + step * 7 + i), "x");
            tree.insert_or_assign(entry.path, entry);
            replayed.put(entry);
        }
        if (step % 13 == 0) {
            const auto& path = paths[random() % paths.size()];
            tree.erase(path);
            replayed.remove(path);
        }
        ASSERT_EQ(replayed.hash(), canonical_tree_hash(tree)) << "log step " << step;
    }
    // Walks a copy, because the body erases from the tree itself and would otherwise remove the
    // element the loop stands on.
    for (const auto& [path, entry] : Tree(tree)) {
        tree.erase(path);
        replayed.remove(path);
        // The hashes are compared only when the remaining size is a multiple of 37, so up to 37
        // removals build up between two hashes. Size 0 is such a multiple too, so the emptied tree
        // is also compared here.
        if (tree.size() % 37 == 0) {
            ASSERT_EQ(replayed.hash(), canonical_tree_hash(tree));
        }
    }
    EXPECT_EQ(replayed.hash(), canonical_tree_hash({}));
}

}  // namespace
}  // namespace store_test
