#include "store/search/search_tables.hpp"

#include <cstdint>

namespace quenlatch_store::search {

const std::string_view kSearchTablesStatement = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS memory_fts USING fts5(
    path UNINDEXED,
    project UNINDEXED,
    memory_type UNINDEXED,
    title,
    body,
    tokenize = 'porter unicode61'
);
-- Where each path's full-text row is, so that it is deleted by rowid: the
-- full-text table cannot index its path. Rows written without this table are
-- still found by a scan (delete_document_tx).
CREATE TABLE IF NOT EXISTS memory_doc_rows (
    path TEXT PRIMARY KEY,
    fts_rowid INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS memory_vec (
    path TEXT NOT NULL,
    chunk_index INTEGER NOT NULL,
    project TEXT NOT NULL,
    memory_type TEXT NOT NULL,
    model_id TEXT NOT NULL,
    content_id TEXT NOT NULL,
    dims INTEGER NOT NULL,
    vector BLOB NOT NULL,
    PRIMARY KEY(path, chunk_index)
);
CREATE INDEX IF NOT EXISTS memory_vec_project_type ON memory_vec(project, memory_type);
CREATE TABLE IF NOT EXISTS embedding_extents (
    content_id TEXT NOT NULL,
    model_id TEXT NOT NULL,
    manifest TEXT NOT NULL,
    PRIMARY KEY(content_id, model_id)
);
)sql";

namespace {

// Full-text rows and an empty side table: rows written before the side table
// existed. Asked of the full-text table's own content table, since the
// first use of the full-text table itself on a connection costs more than
// the rest of an open's checks together.
constexpr std::string_view kUnlistedRowsQuery =
    "SELECT EXISTS (SELECT 1 FROM memory_fts_content) AND NOT EXISTS (SELECT 1 FROM memory_doc_rows)";
constexpr std::string_view kListRowsStatement =
    "INSERT OR IGNORE INTO memory_doc_rows(path, fts_rowid) SELECT path, rowid FROM memory_fts";

quenlatch_protocol::Result<bool> has_unlisted_rows(sqlite::Connection& connection) {
    QL_TRY(auto statement, connection.prepare(kUnlistedRowsQuery));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t unlisted, statement.integer(0));
    return unlisted != 0;
}

}  // namespace

quenlatch_protocol::Result<void> ensure_search_tables(sqlite::Connection& connection) {
    QL_CHECK(connection.execute(kSearchTablesStatement));
    QL_TRY(const bool unlisted, has_unlisted_rows(connection));
    if (!unlisted) return {};
    return connection.execute(kListRowsStatement);
}

}  // namespace quenlatch_store::search
