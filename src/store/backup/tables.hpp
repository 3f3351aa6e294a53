#pragma once

// The workspace tables a backup carries, dumped as rows of JSON cells and
// inserted back. Table and column names come only from the fixed list here.

#include <array>
#include <optional>
#include <string_view>

#include "protocol/json/document.hpp"
#include "store/backup/export_container.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::backup {

struct CarriedTable {
    std::string_view name;
    std::string_view columns;  // joined by ", ", in row order
    Rows BackupBundle::*rows;
    // Columns holding bytes, carried as Base64 text.
    std::string_view bytes_column = {};
};

// In dump and insert order.
inline constexpr std::array kCarriedTables{
    CarriedTable{"revisions", "sequence, hash, parent_hash, tree_hash, timestamp, operation_id, actor, changes",
                 &BackupBundle::revisions},
    CarriedTable{"entries",
                 "path, node_id, version, node_version, kind, mode, length, content_id, file_version, symlink, "
                 "valid_from, valid_to",
                 &BackupBundle::entries},
    CarriedTable{"file_versions", "id, manifest, keyed_digest, length", &BackupBundle::file_versions},
    CarriedTable{"blobs", "id, sealed, length", &BackupBundle::blobs, "sealed"},
    CarriedTable{"operations", "actor, operation_id, request_digest, receipt, charged", &BackupBundle::operations},
    CarriedTable{"conflicts",
                 "id, actor, operation_id, base_revision, comparison_head, reason, created_at, pinned, "
                 "sealed_request, candidate_digest, resolved_by",
                 &BackupBundle::conflicts},
    CarriedTable{"grants", "principal, value, origin", &BackupBundle::grants},
    CarriedTable{"handoffs", "id, value", &BackupBundle::handoffs},
    CarriedTable{"uploads",
                 "id, expected_length, expected_digest, state, file_version, manifest, created_at, sealed_at",
                 &BackupBundle::uploads},
    CarriedTable{"upload_parts", "upload_id, part_index, sealed, keyed_digest, length", &BackupBundle::upload_parts,
                 "sealed"},
    CarriedTable{"staged", "id, actor, sealed_request, created_at", &BackupBundle::staged},
};

// The carried table a bundle holds in `rows`.
const CarriedTable& carried_table(Rows BackupBundle::*rows);

// Every row of the table, in the database's order, written through `writer`
// as one array of rows as they are read, `drain` called after each: integers
// and reals as numbers (a non-finite real as null), text as strings, bytes as
// Base64.
Result<void> write_table(sqlite::Connection& connection, const CarriedTable& table,
                         quenlatch_protocol::json::Writer& writer, const Drain& drain);

// The carried table of that name, or none.
const CarriedTable* carried_table_named(std::string_view name);

// A batch of one table's rows as the toolkit parsed them, the text cells of
// its bytes column already decoded (per row, none where the row's width or
// the cell's type is wrong: inserting reports those in row order).
struct ParsedRows {
    quenlatch_protocol::json::Document document;
    std::vector<std::optional<Result<quenlatch_protocol::Bytes>>> bytes;
};

// The batch `text` (a JSON array of rows) parsed; any thread may do it.
Result<ParsedRows> parse_rows(const CarriedTable& table, std::string_view text);

// Inserts rows into one carried table through one prepared statement.
class RowInserter {
public:
    static Result<RowInserter> prepare(sqlite::Connection& connection, const CarriedTable& table);
    // A row of the wrong width or an array or object cell is an Integrity error.
    Result<void> insert(const ParsedRows& rows);

private:
    RowInserter(sqlite::Statement statement, const CarriedTable& table);
    sqlite::Statement statement_;
    std::size_t width_;
    std::optional<std::size_t> bytes_at_;
};

}  // namespace quenlatch_store::backup
