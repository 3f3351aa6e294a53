// The chain check over a history long enough to be read and hashed in
// several batches at once: whichever batch holds a bad revision, the answer
// is the first bad one in order, worded as in a short history.

#include <gtest/gtest.h>

#include "chain_builder.hpp"
#include "core/hash.hpp"
#include "store/sqlite/history/verify.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace sqlite = quenlatch_store::sqlite;

constexpr int kRevisions = 5'000;

// Revision i rewrites one of ten files.
void build_long(Workspace& workspace) {
    auto builder = value_of(ChainBuilder::resume(workspace.connection()));
    auto transaction = value_of(sqlite::Transaction::begin(workspace.connection()));
    for (int i = 1; i < kRevisions; ++i)
        value_of(builder.append({file_entry("f" + std::to_string(i % 10), std::to_string(i))}));
    value_of(transaction.commit());
}

std::string fields_altered(int sequence) {
    return "revision " + std::to_string(sequence) +
           " hash mismatch; actor, operation ID, changes, timestamp, or parent metadata was modified";
}

TEST(VerifyLongChain, TheFirstBadRevisionIsReportedWhicheverBatchHoldsIt) {
    const struct {
        const char* name;
        std::string sql;
        std::string message;  // "{tree}" stands for the computed tree hash of revision 2048
    } cases[] = {
        {"altered in the middle, a later link broken",
         R"(UPDATE revisions SET actor = '{"actor":"mallory","session":"","task":"","summary":""}' WHERE sequence = 3001;)"
         "UPDATE revisions SET parent_hash = 'x' WHERE sequence = 4500;",
         fields_altered(3001)},
        {"a tree hash at the start of a batch", "UPDATE revisions SET tree_hash = 'feed' WHERE sequence = 2048;",
         "revision 2048 tree hash mismatch: computed {tree}, stored feed"},
        {"a link at the end of a batch", "UPDATE revisions SET parent_hash = 'x' WHERE sequence = 2047;",
         "revision 2047 parent hash does not match revision 2046 hash"},
        {"altered in a row only the full reader reads, a later one too",
         "UPDATE revisions SET hash = 'h' WHERE sequence = 1500;"
         "UPDATE revisions SET actor = actor || ' ', timestamp = 't' WHERE sequence = 1200;",
         fields_altered(1200)},
        {"the last one altered", "UPDATE revisions SET timestamp = 't' WHERE sequence = 4999;", fields_altered(4999)},
        // A row that does not decode, batches after a failed check, is answered first.
        {"undecodable after bad",
         "UPDATE revisions SET parent_hash = 'x' WHERE sequence = 10;"
         "UPDATE revisions SET actor = '{}' WHERE sequence = 4321;",
         "stored JSON invalid: missing field `actor` at line 1 column 2"},
    };
    TempDir sound;
    {
        auto workspace = create_workspace(sound.path());
        build_long(workspace);
        const auto chain = value_of(sqlite::verify_revision_chain(workspace.connection()));
        EXPECT_EQ(chain.revision_count, static_cast<std::uint64_t>(kRevisions));
        EXPECT_EQ(chain.checked_in_place, static_cast<std::uint64_t>(kRevisions - 1));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::copy(sound.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        auto workspace = value_of(Workspace::open(dir.path(), std::nullopt));
        const auto tree =
            quenlatch_core::hash::canonical_tree_hash(value_of(sqlite::entries_at(workspace.connection(), 2048)));
        sqlite_shell(database_of(dir.path()), c.sql);
        std::string message = c.message;
        if (const auto at = message.find("{tree}"); at != std::string::npos) message.replace(at, 6, tree);
        EXPECT_ERROR(sqlite::verify_revision_chain(workspace.connection()), ErrorKind::Integrity, message);
    }
}

}  // namespace
}  // namespace store_test
