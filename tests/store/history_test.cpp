// The bitemporal tree, status and history over histories written the way commits write them.

#include <gtest/gtest.h>

#include "chain_builder.hpp"
#include "core/hash.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/history/history.hpp"
#include "store/sqlite/status.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/tree/tree_hash.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace sqlite = quenlatch_store::sqlite;

// A workspace with revisions 1..5: a.txt written at 1 and replaced at 5,
// b.txt written at 2 and removed at 3, docs/ and a link at 4.
class HistoryTest : public ::testing::Test {
protected:
    // Each append makes one revision on top of the genesis revision 0, so the order of these calls
    // fixes the numbers the tests use. All five are committed in one transaction.
    void SetUp() override {
        auto builder = value_of(ChainBuilder::resume(workspace.connection()));
        auto transaction = value_of(sqlite::Transaction::begin(workspace.connection()));
        value_of(builder.append({file_entry("a.txt", "one")}));
        value_of(builder.append({file_entry("b.txt", "two")}));
        value_of(builder.append({}, {"b.txt"}));
        value_of(builder.append({dir_entry("docs"), symlink_entry("docs/link", "../a.txt")}));
        value_of(builder.append({file_entry("a.txt", "one, again")}));
        value_of(transaction.commit());
    }

    Tree tree_at(std::uint64_t revision) { return value_of(sqlite::entries_at(workspace.connection(), revision)); }
    // Keeps the tree's own iteration order, so the expected lists must be written in path order.
    std::vector<std::string> paths_at(std::uint64_t revision) {
        std::vector<std::string> paths;
        for (const auto& [path, entry] : tree_at(revision)) paths.push_back(path);
        return paths;
    }
    fs::path database() const { return database_of(dir.path()); }

    // The workspace is created inside this directory, so the directory has to be declared first.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
};

TEST_F(HistoryTest, EntriesAtFollowsTheValidityIntervals) {
    EXPECT_TRUE(tree_at(0).empty());
    // A row counts from the revision that wrote it up to, but not including, the one that ended
    // it: b.txt is there at 2 and already gone at 3.
    EXPECT_EQ(paths_at(2), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(paths_at(3), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(tree_at(4).at("a.txt"), file_entry("a.txt", "one"));
    EXPECT_EQ(tree_at(5).at("a.txt"), file_entry("a.txt", "one, again"));
    EXPECT_EQ(tree_at(5).at("docs/link"), symlink_entry("docs/link", "../a.txt"));
    // A revision past the head is not an error; it reads as the newest tree.
    EXPECT_EQ(tree_at(99), tree_at(5));
}

TEST_F(HistoryTest, StoredTreeHashIsTheCanonicalHashOfEveryRevision) {
    // The range runs from the empty genesis tree to 6, one past the head, so the hash taken from
    // the stored rows is also compared where no revision exists.
    for (std::uint64_t revision = 0; revision <= 6; ++revision)
        EXPECT_EQ(value_of(sqlite::stored_tree_hash(workspace.connection(), revision)),
                  quenlatch_core::hash::canonical_tree_hash(tree_at(revision)));
}

// Damage the commit never writes: a second row of one path valid at once.
TEST_F(HistoryTest, OfTwoRowsOfOnePathTheEarlierOneCounts) {
    // Copies the first a.txt row with another version, mode and content, valid from 3. At revision
    // 4 both rows are valid, one starting at 1 and one at 3, and the row starting at 1 must win.
    sqlite_shell(database(), "INSERT INTO entries(path, node_id, version, node_version, kind, mode, length, "
                             "content_id, file_version, symlink, valid_from) "
                             "SELECT path, node_id, 'v-late', 9, kind, 511, length, 'other', file_version, symlink, 3 "
                             "FROM entries WHERE path = 'a.txt' AND valid_from = 1;");
    const auto tree = tree_at(4);
    EXPECT_EQ(tree.at("a.txt"), file_entry("a.txt", "one"));
    // The tree reader and the hash must choose the same row; if only one of them took the later
    // row, the two hashes would differ.
    EXPECT_EQ(value_of(sqlite::stored_tree_hash(workspace.connection(), 4)),
              quenlatch_core::hash::canonical_tree_hash(tree));
}

TEST_F(HistoryTest, RevisionsAreNewestFirstAndClamped) {
    const auto sequences = [&](std::uint64_t limit) {
        std::vector<std::uint64_t> out;
        for (const auto& revision : value_of(workspace.revisions(limit))) out.push_back(revision.sequence);
        return out;
    };
    // A limit of 0 is raised to 1. The limit of 5000 below gives all six revisions, genesis
    // included.
    EXPECT_EQ(sequences(0), (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(sequences(2), (std::vector<std::uint64_t>{5, 4}));
    EXPECT_EQ(sequences(5000), (std::vector<std::uint64_t>{5, 4, 3, 2, 1, 0}));
    // This list runs oldest first, the reverse of revisions(), so back() is revision 5, whose
    // change carries the a.txt content it replaced.
    const auto all = value_of(sqlite::all_revisions(workspace.connection()));
    EXPECT_EQ(all.back().changes.at(0).before, file_entry("a.txt", "one"));
}

TEST_F(HistoryTest, StatusReportsTheCheckedHead) {
    const auto status = value_of(workspace.status());
    const auto last = value_of(workspace.revisions(1)).front();
    EXPECT_EQ(status.head_revision, 5u);
    EXPECT_EQ(status.head_hash, last.hash);
    EXPECT_EQ(status.tree_hash, last.tree_hash);
    // Five appended revisions and the genesis.
    EXPECT_EQ(status.revision_count, 6u);
    // Written as a sum: 5 for the revisions appended in SetUp, 3 for what the new workspace had
    // already counted.
    EXPECT_EQ(status.catalog_watermark, 3u + 5u);
}

TEST_F(HistoryTest, CannotReadHistoriesAreRefused) {
    // Each case makes one kind of damage and expects the check that catches it. In "gap" the rows
    // 0, 1 and 3 remain and the head is moved to 3, so the comparison of head and tip passes and
    // the count is reached: a tip of 3 needs four rows, and there are three.
    const struct {
        const char* name;
        // Runs against a copy of the database. For "negative", subtracting 10 turns sequences 0 to
        // 5 into -10 to -5, so the highest one, -5, is reported.
        const char* sql;
        // Damaged content is Integrity; only the head stored as text, a column of the wrong type,
        // is Internal.
        ErrorKind kind;
        // When empty, only the error kind is compared.
        std::string message;
    } cases[] = {
        {"deleted tip", "DELETE FROM revisions WHERE sequence = 5;", ErrorKind::Integrity,
         "workspace head 5 does not match the retained revision chain tip 4"},
        {"gap", "DELETE FROM revisions WHERE sequence IN (2, 4, 5); UPDATE workspace SET head = 3;",
         ErrorKind::Integrity, "revision sequence is not contiguous: tip 3 with 3 rows"},
        {"authority", "UPDATE workspace SET authority = 'Local';", ErrorKind::Integrity, "unknown authority"},
        {"kind text", "UPDATE entries SET kind = 'directory' WHERE kind = 'dir';", ErrorKind::Integrity,
         "unknown entry kind"},
        {"stored tip tree", "DELETE FROM entries WHERE path = 'docs/link';", ErrorKind::Integrity, ""},
        {"tip hash", "UPDATE revisions SET timestamp = '2000-01-01T00:00:00.000000000Z' WHERE sequence = 5;",
         ErrorKind::Integrity, "revision 5 hash mismatch"},
        {"tip parent", "UPDATE revisions SET parent_hash = 'x' WHERE sequence = 5;", ErrorKind::Integrity,
         "revision 5 parent hash does not match revision 4 hash"},
        {"negative", "UPDATE revisions SET sequence = sequence - 10;", ErrorKind::Integrity,
         "negative revision sequence -5"},
        {"actor JSON", "UPDATE revisions SET actor = '{}' WHERE sequence = 5;", ErrorKind::Integrity,
         "stored JSON invalid: missing field `actor` at line 1 column 2"},
        {"head type", "UPDATE workspace SET head = 'five';", ErrorKind::Internal,
         "Invalid column type Text at index: 1, name: head"},
        {"empty", "DELETE FROM revisions;", ErrorKind::Integrity,
         "revision history is empty; genesis revision is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for every case keeps the damage from adding up and leaves the fixture's
        // database as it was.
        TempDir copy;
        copy_database(workspace.connection(), database(), copy.path());
        sqlite_shell(database_of(copy.path()), c.sql);
        // Opened only after the damage is done, so this connection starts from the altered rows.
        auto connection = value_of(sqlite::open_connection(database_of(copy.path())));
        const auto status = sqlite::status(connection, copy.path(), "0600-file");
        // Stops the whole test here, because error() below may only be read when there is no
        // value.
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error().kind(), c.kind) << status.error().message();
        if (!c.message.empty()) {
            EXPECT_EQ(status.error().message(), c.message);
        }
    }
}

TEST_F(HistoryTest, StatusOfAGenesisOnlyHistoryChecksTheGenesis) {
    TempDir other;
    // The fixture's workspace already has five revisions, so a second one is needed whose tip is
    // the genesis itself.
    auto fresh = create_workspace(other.path());
    const auto db = database_of(other.path());
    EXPECT_EQ(value_of(fresh.status()).head_revision, 0u);
    // The cases follow the order of the checks. The metadata is judged first, then the tree hash
    // against that of an empty tree, and a changed timestamp passes both and is caught only by the
    // revision's own hash.
    const struct {
        const char* sql;
        std::string message;
    } cases[] = {
        {"UPDATE revisions SET operation_id = 'x';", "genesis revision metadata is invalid"},
        {"UPDATE revisions SET changes = '[{\"operation\":\"write\"}]';", "genesis revision metadata is invalid"},
        {"UPDATE revisions SET tree_hash = 'abc';",
         "revision 0 tree hash mismatch: computed " + quenlatch_core::hash::canonical_tree_hash({}) + ", stored abc"},
        {"UPDATE revisions SET timestamp = 'then';", "revision 0 hash mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TempDir copy;
        // Copied from the fresh workspace, not from the fixture's.
        copy_database(fresh.connection(), db, copy.path());
        sqlite_shell(database_of(copy.path()), c.sql);
        auto connection = value_of(sqlite::open_connection(database_of(copy.path())));
        EXPECT_ERROR(sqlite::status(connection, copy.path(), "0600-file"), ErrorKind::Integrity, c.message);
    }
}

}  // namespace
}  // namespace store_test
