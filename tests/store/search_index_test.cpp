/*
 * Checks that the index tables follow the tree: memory_fts with one text row per document,
 * memory_vec with one vector per chunk, memory_doc_rows linking paths to text rows, and
 * embedding_extents caching sealed vectors by content and model. The tests commit through the
 * fixture, then count rows by SQL. Several damage the database with sqlite_shell, outside the
 * workspace's connection, and expect the next commit, open or rebuild to put the index right.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "search_fixture.hpp"
#include "store/search/document_index.hpp"
#include "store/search/documents.hpp"
#include "store/search/embedder.hpp"
#include "store/search/embedding_extent.hpp"
#include "store/search/hashed_embedding.hpp"
#include "store/search/index_counts.hpp"
#include "store/search/vector_bytes.hpp"
#include "store/sqlite/connection.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using namespace quenlatch_store::search;
using quenlatch_protocol::ErrorKind;

// Every seventh character is a space, the others follow the alphabet by position: "abcdef hijklm
// opqrst ...". This gives word-like text of an exact length, used to force a known number of
// chunks.
std::string letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i % 7 == 6) ? ' ' : static_cast<char>('a' + i % 26);
    return text;
}

class SearchIndexTest : public SearchTest {
protected:
    // Tells whether a text was embedded into a new cache entry or an existing one served.
    std::int64_t extents() { return count("SELECT count(*) FROM embedding_extents"); }
};

TEST_F(SearchIndexTest, DocumentGetsOneTextRowAndOneVectorPerChunk) {
    write("memory/acme/notes.md", letters(1000));
    // Nothing but the path supplies these columns: the directory below memory/ is the project and
    // the file name without its extension is the title. The type falls back to "project".
    EXPECT_EQ(count("SELECT count(*) FROM memory_fts WHERE path = 'memory/acme/notes.md' AND project = 'acme' "
                    "AND memory_type = 'project' AND title = 'notes'"),
              1);
    // 384 floats of 4 bytes each make the 1536 bytes.
    EXPECT_EQ(count("SELECT count(*) FROM memory_vec WHERE path = 'memory/acme/notes.md' AND dims = 384 "
                    "AND length(vector) = 1536 AND project = 'acme'"),
              3);
    EXPECT_EQ(count("SELECT max(chunk_index) FROM memory_vec"), 2);
    EXPECT_EQ(model_ids_of("memory/acme/notes.md"), std::vector<std::string>(3, std::string(kHashedModelId)));
    // One extent holds the vectors of all three chunks, as it belongs to the content and not to a
    // chunk.
    EXPECT_EQ(extents(), 1);
    // The stored bytes are the chunk's vector, float for float.
    const auto chunks = chunk_text("notes\n" + letters(1000));
    // The chunks are cut from title, newline and body, so the expected vector must be computed
    // from that same text. Chunk 1 is the second one, which shows that the index and the vector
    // belong together.
    auto statement = value_of(workspace.connection().prepare("SELECT vector FROM memory_vec WHERE chunk_index = 1"));
    ASSERT_TRUE(value_of(statement.step()));
    EXPECT_EQ(decode_vector(value_of(statement.bytes(0))), hash_embed_384(chunks[1]));
}

TEST_F(SearchIndexTest, WritesReplaceOrDropRows) {
    write("memory/notes.md", "first text");
    write("memory/notes.md", "second text");
    EXPECT_EQ(count("SELECT count(*) FROM memory_fts WHERE body = 'second text'"), 1);
    // One text row and one vector: the second write replaced the rows of the first instead of
    // adding to them.
    EXPECT_EQ(rows_of("memory/notes.md"), 2);
    // The bytes ff and fe cannot occur in UTF-8. The document stays in the tree but can no longer
    // be indexed, so its earlier rows must go.
    write("memory/notes.md", std::string("\xff\xfe not utf-8", 13));
    EXPECT_EQ(rows_of("memory/notes.md"), 0);

    write("image.png", "not an image");
    // Being under memory/ is enough to be indexed, whatever the extension; image.png lies outside
    // and is left out although its bytes are valid text.
    write("memory/data.bin", "utf-8 text in memory");
    EXPECT_EQ(rows_of("image.png"), 0);
    EXPECT_EQ(rows_of("memory/data.bin"), 2);
    remove("memory/data.bin");
    EXPECT_EQ(rows_of("memory/data.bin"), 0);
}

// The full-text row is found through the side table by rowid; rows the side
// table does not know, or knows wrongly (a program that did not keep it
// wrote since), are still replaced, and no other document loses its row.
TEST_F(SearchIndexTest, RewritesFindTheirTextRowWhateverTheSideTableHolds) {
    write("memory/a.md", "alpha text");
    write("memory/b.md", "bravo text");
    // The join asks for both rowid and path, so an entry that points at another document's row
    // would not count.
    EXPECT_EQ(count("SELECT count(*) FROM memory_doc_rows d JOIN memory_fts f ON f.rowid = d.fts_rowid "
                    "AND f.path = d.path"),
              2);
    // The empty entry is the undamaged case. The next makes a.md point at the row of b.md, so that
    // a delete trusting the rowid alone would remove the wrong document; then come a rowid that no
    // row has and a table without entries.
    const std::vector<std::string> damages = {
        "",
        "UPDATE memory_doc_rows SET fts_rowid = (SELECT fts_rowid FROM memory_doc_rows WHERE path = 'memory/b.md')",
        "UPDATE memory_doc_rows SET fts_rowid = 999",
        "DELETE FROM memory_doc_rows",
    };
    int round = 0;
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage);
        if (!damage.empty()) sqlite_shell(database_of(dir.path()), damage + ";");
        // Each round writes a new text, so a row left from the round before cannot pass for the
        // new one.
        const std::string text = "alpha round " + std::to_string(++round);
        write("memory/a.md", text);
        EXPECT_EQ(count("SELECT count(*) FROM memory_fts WHERE path = 'memory/a.md'"), 1);
        EXPECT_EQ(count("SELECT count(*) FROM memory_fts WHERE body = '" + text + "'"), 1);
        EXPECT_EQ(count("SELECT count(*) FROM memory_fts WHERE path = 'memory/b.md' AND body = 'bravo text'"), 1);
    }
    // b.md has not been written since the side table was emptied, yet its row must survive the
    // removal of a.md and still be found.
    remove("memory/a.md");
    EXPECT_EQ(count("SELECT count(*) FROM memory_fts"), 1);
    EXPECT_EQ(paths_of(recall("bravo")), std::vector<std::string>{"memory/b.md"});
}

// Full-text rows written before the side table existed (dropped here, or
// emptied) are listed there when the workspace opens next.
TEST_F(SearchIndexTest, AnOpenListsTextRowsTheSideTableLacks) {
    write("memory/a.md", "alpha text");
    write("memory/b.md", "bravo text");
    // The second round depends on the first: its DELETE needs the table that the reopening has
    // just created again.
    for (const std::string damage : {"DROP TABLE memory_doc_rows", "DELETE FROM memory_doc_rows"}) {
        SCOPED_TRACE(damage);
        sqlite_shell(database_of(dir.path()), damage + ";");
        // The reopened workspace takes the place of the old one, so count() below asks the new
        // connection.
        workspace = value_of(Workspace::open(dir.path(), std::nullopt));
        EXPECT_EQ(count("SELECT count(*) FROM memory_doc_rows d JOIN memory_fts f ON f.rowid = d.fts_rowid "
                        "AND f.path = d.path"),
                  2);
    }
}

TEST_F(SearchIndexTest, UploadedDocumentsAreIndexedUnlessTooLarge) {
    const std::string small = upload("uploaded memory note");
    commit({op::WriteUpload{"memory/uploaded.md", small, 0644}});
    EXPECT_EQ(rows_of("memory/uploaded.md"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM memory_fts WHERE body = 'uploaded memory note'"), 1);

    // The limit is inclusive: a text of exactly kMaxIndexedBytes is indexed, one byte more is not.
    const std::string at_limit = upload(std::string(kMaxIndexedBytes, 'a'));
    const std::string over_limit = upload(std::string(kMaxIndexedBytes + 1, 'a'));
    commit({op::WriteUpload{"memory/at-limit.md", at_limit, 0644},
            op::WriteUpload{"memory/over-limit.md", over_limit, 0644}});
    // One text row and 16 vectors. The larger file is committed all the same but gets no rows at
    // all, not a shortened entry.
    EXPECT_EQ(rows_of("memory/at-limit.md"), 1 + 16);
    EXPECT_EQ(rows_of("memory/over-limit.md"), 0);
}

TEST_F(SearchIndexTest, MovesAndRecursiveDeletesKeepTheIndexInStepWithTheTree) {
    write("memory/a/one.md", "moving note one");
    write("memory/a/sub/two.md", "moving note two");
    write("memory/keep.md", "kept note");

    move("memory/a/one.md", "memory/a/renamed.md");
    EXPECT_EQ(rows_of("memory/a/one.md"), 0);
    EXPECT_EQ(rows_of("memory/a/renamed.md"), 2);

    // Moving the directory must carry along files at any depth. Their project comes from the path,
    // so it changes from "a" to "b" though no content was written.
    move("memory/a", "memory/b");
    EXPECT_EQ(rows_of("memory/a/renamed.md") + rows_of("memory/a/sub/two.md"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM memory_fts WHERE path = 'memory/b/sub/two.md' AND project = 'b'"), 1);
    const auto found = paths_of(recall("moving"));
    EXPECT_TRUE(std::ranges::count(found, "memory/b/renamed.md") && std::ranges::count(found, "memory/b/sub/two.md"));
    EXPECT_FALSE(std::ranges::any_of(found, [](const auto& path) { return path.starts_with("memory/a/"); }));

    remove("memory/b", true);
    EXPECT_EQ(count("SELECT count(*) FROM memory_fts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM memory_vec WHERE path <> 'memory/keep.md'"), 0);
    // The query may still bring up keep.md through its vector, so the check is for paths under
    // memory/b/ and not for an empty answer.
    for (const auto& path : paths_of(recall("moving"))) EXPECT_FALSE(path.starts_with("memory/b/")) << path;
    // Three different texts were written, hence three extents; neither the moves nor the deletion
    // changed that number.
    EXPECT_EQ(extents(), 3);  // the cache outlives the documents
}

TEST_F(SearchIndexTest, IdenticalContentIsEmbeddedOnce) {
    write("memory/one.md", "same bytes");
    write("memory/two.md", "same bytes");
    // The two titles differ, but the cache key is made from the content, so the second write finds
    // the extent of the first and still gets rows of its own.
    EXPECT_EQ(extents(), 1);
    EXPECT_EQ(rows_of("memory/two.md"), 2);
}

// A broken cache entry must count as a miss for the commit, though loading it directly reports an
// integrity error.
TEST_F(SearchIndexTest, DamagedCachedExtentIsReplacedAndNeverBlocksCommits) {
    const struct {
        const char* damage;
        const char* sql;
    } cases[] = {
        {"not json", "UPDATE embedding_extents SET manifest = 'not json'"},
        {"tampered tag",
         "UPDATE embedding_extents SET manifest = json_set(manifest, '$.authentication', "
         "'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=')"},
        {"foreign workspace id", "UPDATE embedding_extents SET manifest = json_set(manifest, '$.workspace_id', 'x')"},
    };
    int round = 0;
    for (const auto& c : cases) {
        // A fresh text per round gives a fresh content id, so an extent repaired earlier cannot
        // serve this round.
        const std::string text = "damaged cache round " + std::to_string(++round);
        write("memory/first.md", text);
        // The updates have no WHERE clause and hit every extent. json_set needs readable
        // manifests, which holds in later rounds because the first round's unreadable one has been
        // replaced by then.
        sqlite_shell(database_of(dir.path()), c.sql);
        const auto content_id = workspace.keys().content_id(bytes_of(text));
        const auto damaged = load_encrypted_extent(workspace.connection(), workspace.keys(), content_id, kHashedModelId);
        ASSERT_FALSE(damaged.has_value()) << c.damage;
        EXPECT_EQ(damaged.error().kind(), ErrorKind::Integrity) << c.damage;

        const std::string second = "second-" + std::to_string(round);
        // Same content under another path, so this commit looks up the damaged extent.
        write("memory/" + second + ".md", text);
        EXPECT_EQ(rows_of("memory/" + second + ".md"), 2) << c.damage;
        const auto repaired =
            value_of(load_encrypted_extent(workspace.connection(), workspace.keys(), content_id, kHashedModelId));
        ASSERT_TRUE(repaired.has_value()) << c.damage;
        // The title is part of the embedded text. A vector made from "second-1" and not from
        // "first" proves that this write computed the extent anew.
        EXPECT_EQ(repaired->chunks, std::vector<std::vector<float>>{hash_embed_384(second + "\n" + text)});
    }
}

TEST_F(SearchIndexTest, ExtentsRoundTripSealed) {
    auto& connection = workspace.connection();
    // The values include the largest finite float and a very small one, where a detour through
    // rounded decimal text would show.
    const std::vector<std::vector<float>> vectors = {{0.1f, -2.5e-38f, 3.4028235e38f}, {1.0f, 0.0f, -0.0f}};
    ASSERT_OK(store_encrypted_extent(connection, workspace.id(), workspace.keys(), "cid", "model-a", vectors));
    // A second store under the same content id and model succeeds but changes nothing; otherwise
    // the load below would find one dimension instead of three.
    ASSERT_OK(store_encrypted_extent(connection, workspace.id(), workspace.keys(), "cid", "model-a", {{9.0f}}));
    ASSERT_OK(store_encrypted_extent(connection, workspace.id(), workspace.keys(), "empty", "model-a", {}));
    const auto loaded = value_of(load_encrypted_extent(connection, workspace.keys(), "cid", "model-a"));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (EmbeddingExtent{1, "model-a", "cid", 3, vectors}));  // the first seal stays
    const auto empty = value_of(load_encrypted_extent(connection, workspace.keys(), "empty", "model-a"));
    // Without a vector to take the length from, the dimension is 384.
    EXPECT_EQ(empty->dims, 384u);
    EXPECT_TRUE(empty->chunks.empty());
    // Another model is a plain miss, a successful load without an extent, and not an error.
    EXPECT_FALSE(value_of(load_encrypted_extent(connection, workspace.keys(), "cid", "model-b")).has_value());
    EXPECT_EQ(count("SELECT count(*) FROM embedding_extents WHERE manifest LIKE '%0.1%'"), 0);  // sealed

    TempDir other_dir;
    Workspace other = create_workspace(other_dir.path());
    // The row is intact, but the keys of another workspace cannot open it, and that too is
    // reported as an integrity error.
    const auto foreign = load_encrypted_extent(connection, other.keys(), "cid", "model-a");
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error().kind(), ErrorKind::Integrity);
    sqlite_shell(database_of(dir.path()), "UPDATE embedding_extents SET manifest = '{' WHERE content_id = 'cid'");
    const auto unreadable = load_encrypted_extent(connection, workspace.keys(), "cid", "model-a");
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_TRUE(unreadable.error().message().starts_with("invalid embedding manifest: ")) << unreadable.error().message();
}

TEST_F(SearchIndexTest, RunnerFailuresInsideTheCommitFallBackToTheHashedModel) {
    const struct {
        const char* mode;
        const char* model;
    } cases[] = {
        {"vector", "bge-small-en-v1.5-q8"}, {"exit1", "local-hashed-ngram-384-v1"},
        {"short", "local-hashed-ngram-384-v1"}, {"trailing", "local-hashed-ngram-384-v1"},
        {"nonfinite", "local-hashed-ngram-384-v1"}, {"hang", "local-hashed-ngram-384-v1"},
    };
    for (const auto& c : cases) {
        use_runner(c.mode);
        const std::string path = "memory/" + std::string(c.mode) + ".md";
        // Together with the title this text makes two chunks, so the check below sees whether a
        // fallback covers the whole document or leaves it with mixed models.
        const std::string text = "runner mode " + std::string(c.mode) + "\n" + letters(600);
        write(path, text);
        EXPECT_EQ(model_ids_of(path), std::vector<std::string>(2, c.model)) << c.mode;
        const auto content_id = workspace.keys().content_id(bytes_of(text));
        // The extent is stored under the model that really produced the vectors, not under the one
        // that was asked for.
        EXPECT_TRUE(value_of(load_encrypted_extent(workspace.connection(), workspace.keys(), content_id, c.model)))
            << c.mode;
        // The same content committed again under a working runner is embedded anew.
        use_runner("vector");
        // After a failed run the cache holds this content under the hashed model's id, which must
        // not satisfy a lookup for the runner's model.
        write(path + ".again.md", text);
        EXPECT_EQ(model_ids_of(path + ".again.md"), std::vector<std::string>(2, "bge-small-en-v1.5-q8")) << c.mode;
    }
}

TEST_F(SearchIndexTest, CountsAndRebuild) {
    TempDir bare;
    auto connection = value_of(quenlatch_store::sqlite::open_connection(bare.path() / "bare.sqlite"));
    // A database without the index tables counts as an empty index, not as an error.
    const auto empty = value_of(index_counts(connection));
    EXPECT_EQ(empty.documents + empty.vectors, 0u);

    write("memory/a.md", letters(700));
    write("notes.txt", "plain text");
    write("image.png", "png");
    const auto counts = value_of(index_counts(workspace.connection()));
    EXPECT_EQ(counts.documents, 2u);
    // Two chunks from a.md and one from notes.txt; image.png has no rows in either table.
    EXPECT_EQ(counts.vectors, 3u);

    sqlite_shell(database_of(dir.path()), "DELETE FROM memory_fts; DELETE FROM memory_vec;");
    // The rebuild reads the tree, so it can restore rows that were deleted behind the workspace's
    // back. It answers the number of documents indexed.
    EXPECT_EQ(value_of(reindex_workspace(workspace)), 2u);
    EXPECT_EQ(value_of(index_counts(workspace.connection())).vectors, 3u);

    remove("memory/a.md");
    remove("notes.txt");
    sqlite_shell(database_of(dir.path()),
                 "INSERT INTO memory_fts(path, project, memory_type, title, body) VALUES('stale.md', '', '', 's', 's')");
    // image.png is still in the tree but is not indexed, so the count is 0, and the rebuild also
    // clears the row whose path the tree does not hold.
    EXPECT_EQ(value_of(reindex_workspace(workspace)), 0u);
    EXPECT_EQ(value_of(index_counts(workspace.connection())).documents, 0u);
}

}  // namespace
}  // namespace store_test
