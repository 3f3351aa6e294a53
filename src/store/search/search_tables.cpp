#include "store/search/search_tables.hpp"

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
INSERT OR IGNORE INTO memory_doc_rows(path, fts_rowid)
    SELECT path, rowid FROM memory_fts WHERE NOT EXISTS (SELECT 1 FROM memory_doc_rows);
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

quenlatch_protocol::Result<void> ensure_search_tables(sqlite::Connection& connection) {
    return connection.execute(kSearchTablesStatement);
}

}  // namespace quenlatch_store::search
