/*
 * Assembles the single SQL batch that creates the workspace's tables and indexes; initialize runs
 * it inside its transaction, before the first rows go in. The core tables come first, then those
 * for upload progress and for search. The core tables refer to each other by ids, hashes and
 * revision numbers without declared foreign keys, so SQLite does not check these links and the
 * code that writes the rows has to keep them true.
 */
#include "store/sqlite/schema.hpp"

#include "store/search/search_tables.hpp"
#include "store/sqlite/uploads/upload_progress.hpp"

namespace quenlatch_store::sqlite {
namespace {

// The workspace table can hold one row at most, as its primary key must be 1. In entries a path
// may recur with different valid_from values, while current_entries has one row for each path.
// Operations are keyed by actor and id together, so two actors may use the same operation id. The
// partial index on conflicts covers unresolved rows only: an actor cannot have two open conflicts
// with the same candidate digest, but may record that digest again once resolved_by is set on the
// earlier one.
constexpr std::string_view kCoreSchema = R"sql(
CREATE TABLE workspace (
    singleton INTEGER PRIMARY KEY CHECK(singleton = 1),
    id TEXT NOT NULL UNIQUE,
    head INTEGER NOT NULL,
    head_hash TEXT NOT NULL,
    catalog INTEGER NOT NULL,
    epoch INTEGER NOT NULL,
    authority TEXT NOT NULL,
    key_provider TEXT NOT NULL
);
CREATE TABLE entries (
    path TEXT NOT NULL,
    node_id TEXT NOT NULL,
    version TEXT NOT NULL,
    node_version INTEGER NOT NULL,
    kind TEXT NOT NULL,
    mode INTEGER NOT NULL,
    length INTEGER NOT NULL,
    content_id TEXT,
    file_version TEXT,
    symlink TEXT,
    valid_from INTEGER NOT NULL,
    valid_to INTEGER,
    PRIMARY KEY(path, valid_from)
);
CREATE INDEX entry_history ON entries(path, valid_from, valid_to);
CREATE TABLE current_entries (
    path TEXT PRIMARY KEY,
    node_id TEXT NOT NULL,
    version TEXT NOT NULL UNIQUE,
    node_version INTEGER NOT NULL,
    kind TEXT NOT NULL,
    mode INTEGER NOT NULL,
    length INTEGER NOT NULL,
    content_id TEXT,
    file_version TEXT,
    symlink TEXT
);
CREATE TABLE file_versions (
    id TEXT PRIMARY KEY,
    manifest TEXT NOT NULL,
    keyed_digest TEXT NOT NULL,
    length INTEGER NOT NULL
);
CREATE TABLE blobs (
    id TEXT PRIMARY KEY,
    sealed BLOB NOT NULL,
    length INTEGER NOT NULL
);
CREATE TABLE revisions (
    sequence INTEGER PRIMARY KEY,
    hash TEXT NOT NULL UNIQUE,
    parent_hash TEXT NOT NULL,
    tree_hash TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    operation_id TEXT NOT NULL,
    actor TEXT NOT NULL,
    changes TEXT NOT NULL
);
CREATE TABLE operations (
    actor TEXT NOT NULL,
    operation_id TEXT NOT NULL,
    request_digest TEXT NOT NULL,
    receipt TEXT NOT NULL,
    charged INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY(actor, operation_id)
);
CREATE TABLE conflicts (
    id TEXT PRIMARY KEY,
    actor TEXT NOT NULL,
    operation_id TEXT NOT NULL,
    base_revision INTEGER NOT NULL,
    comparison_head INTEGER NOT NULL,
    reason TEXT NOT NULL,
    created_at TEXT NOT NULL,
    pinned INTEGER NOT NULL,
    sealed_request TEXT NOT NULL,
    candidate_digest TEXT NOT NULL,
    resolved_by INTEGER
);
CREATE INDEX open_conflicts ON conflicts(actor, resolved_by);
CREATE UNIQUE INDEX duplicate_open_conflict ON conflicts(actor, candidate_digest) WHERE resolved_by IS NULL;
CREATE TABLE grants (
    principal TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    origin TEXT NOT NULL
);
CREATE TABLE handoffs (
    id TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE staged (
    id TEXT PRIMARY KEY,
    actor TEXT NOT NULL,
    sealed_request TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE uploads (
    id TEXT PRIMARY KEY,
    expected_length INTEGER NOT NULL,
    expected_digest TEXT,
    state TEXT NOT NULL,
    file_version TEXT NOT NULL UNIQUE,
    manifest TEXT,
    created_at TEXT NOT NULL,
    sealed_at TEXT
);
CREATE TABLE upload_parts (
    upload_id TEXT NOT NULL,
    part_index INTEGER NOT NULL,
    sealed BLOB NOT NULL,
    keyed_digest TEXT NOT NULL,
    length INTEGER NOT NULL,
    PRIMARY KEY(upload_id, part_index)
);
CREATE TABLE promotions (
    id TEXT PRIMARY KEY,
    state TEXT NOT NULL,
    epoch INTEGER NOT NULL,
    cut_revision INTEGER NOT NULL,
    cut_catalog INTEGER NOT NULL
);
)sql";

}  // namespace

const std::string& schema_statement() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and later calls cost nothing. The pieces are joined without a separator, which
    // works because the core text ends its last statement with a semicolon.
    static const std::string text = std::string(kCoreSchema) + std::string(upload::kUploadProgressTablesStatement) +
                                    std::string(search::kSearchTablesStatement);
    return text;
}

}  // namespace quenlatch_store::sqlite
