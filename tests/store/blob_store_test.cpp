// The local blob store over the blobs table of a real workspace.

#include <gtest/gtest.h>

#include "crypto/sealed.hpp"
#include "store/local_blob/blob_store.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

using quenlatch_crypto::bytes_of;
using quenlatch_protocol::Bytes;
using quenlatch_store::local_blob::LocalBlobStore;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

class BlobStoreTest : public ::testing::Test {
protected:
    // Reads the sealed column straight from the database file, past the store. The id is pasted
    // into the SQL, so it must hold no single quote.
    std::string sealed_text(const std::string& id) {
        return sqlite_query(database_of(dir.path()), "SELECT CAST(sealed AS TEXT) FROM blobs WHERE id = '" + id + "'");
    }

    // Declaration order matters: the workspace is created in dir, and the store takes the
    // workspace's connection and keys.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    LocalBlobStore store{workspace.connection(), workspace.keys()};
};

TEST_F(BlobStoreTest, StoresSealedBytesAndReadsThemBack) {
    EXPECT_TRUE(value_of(store.create_if_absent("b1", bytes_of("hello blob"))));
    // The length is that of the plain content, 10 for "hello blob", not of the sealed text.
    EXPECT_EQ(value_of(store.head("b1")), 10);
    EXPECT_EQ(value_of(store.get("b1")), bytes("hello blob"));
    EXPECT_EQ(sealed_text("b1").find("hello"), std::string::npos);
    // The stored value is a sealed record under the workspace-local key, as text bytes.
    EXPECT_EQ(sqlite_query(database_of(dir.path()), "SELECT typeof(sealed) FROM blobs"), "blob");
}

TEST_F(BlobStoreTest, FirstContentOfAnIdStays) {
    ASSERT_OK(store.put("b1", bytes_of("first")));
    // A put to a taken id succeeds even with other content but keeps the first; create_if_absent
    // tells the cases apart, with false for equal bytes and Conflict for different ones.
    ASSERT_OK(store.put("b1", bytes_of("second")));
    EXPECT_EQ(value_of(store.get("b1")), bytes("first"));
    const std::string row = sealed_text("b1");
    EXPECT_FALSE(value_of(store.create_if_absent("b1", bytes_of("first"))));
    EXPECT_ERROR(store.create_if_absent("b1", bytes_of("other")), ErrorKind::Conflict,
                 "immutable local blob content mismatch");
    // "firs" is a prefix of "first", so comparing just the shorter length would wrongly match.
    EXPECT_ERROR(store.create_if_absent("b1", bytes_of("firs")), ErrorKind::Conflict,
                 "immutable local blob content mismatch");
    // Compares the sealed text itself, so a rewrite that changed it would show even with equal
    // content.
    EXPECT_EQ(sealed_text("b1"), row);
}

TEST_F(BlobStoreTest, EmptyBlobsAndMissingIds) {
    ASSERT_OK(store.put("empty", {}));
    // A stored empty blob has length 0, while an absent id has no value at all.
    EXPECT_EQ(value_of(store.head("empty")), 0);
    EXPECT_EQ(value_of(store.get("empty")), Bytes{});
    EXPECT_FALSE(value_of(store.head("absent")).has_value());
    EXPECT_ERROR(store.get("absent"), ErrorKind::NotFound, "encrypted blob");
}

TEST_F(BlobStoreTest, SealingTwiceGivesDifferentRowsForTheSameBytes) {
    ASSERT_OK(store.put("x", bytes_of("same")));
    ASSERT_OK(store.put("y", bytes_of("same")));
    EXPECT_NE(sealed_text("x"), sealed_text("y"));
    EXPECT_EQ(value_of(store.get("x")), value_of(store.get("y")));
}

TEST_F(BlobStoreTest, RowsOpenOnlyWithThisWorkspacesKeysAndAsText) {
    TempDir other_dir;
    auto other = create_workspace(other_dir.path());
    LocalBlobStore other_store(other.connection(), other.keys());
    ASSERT_OK(other_store.put("foreign", bytes_of("theirs")));
    // The foreign row is copied as it stands, still sealed under the other workspace's keys, so it
    // is refused on opening. The bytes ff 00 fe are no text record and are refused for their
    // encoding instead.
    sqlite_shell(database_of(dir.path()),
                 "ATTACH '" + database_of(other_dir.path()).string() +
                     "' AS other; INSERT INTO blobs SELECT * FROM other.blobs;"
                     "INSERT INTO blobs(id, sealed, length) VALUES('binary', x'ff00fe', 3);");
    EXPECT_ERROR(store.get("foreign"), ErrorKind::Integrity, "wrong recovery credential or tampered sealed record");
    EXPECT_ERROR(store.get("binary"), ErrorKind::Integrity, "invalid sealed blob encoding");
}

TEST(LocalCacheKey, DependsOnlyOnTheKek) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    const auto key = quenlatch_store::local_blob::local_cache_key(workspace.keys());
    // Reopening the same directory must give the same key, or blobs sealed earlier could no longer
    // be read.
    auto reopened = value_of(Workspace::open(dir.path(), std::nullopt));
    EXPECT_EQ(quenlatch_store::local_blob::local_cache_key(reopened.keys()), key);
    EXPECT_NE(key, workspace.keys().kek());
}

}  // namespace
}  // namespace store_test
