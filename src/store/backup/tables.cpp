/*
 * Dumps the carried tables of a workspace database as JSON arrays of rows and inserts such arrays
 * back. The `columns` text of a CarriedTable drives both directions: it gives the SQL, the row
 * width and the position of the bytes column. On the way out, write_table steps a SELECT and
 * writes each cell by its storage class. On the way in, parse_rows parses and decodes Base64
 * without touching the database, and RowInserter then binds and runs one row at a time.
 */
#include "store/backup/tables.hpp"

#include <cstdlib>
#include <string>

#include "crypto/sealed.hpp"
#include "protocol/json/base64.hpp"
#include "protocol/utf8.hpp"
#include "store/errors.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using Storage = sqlite::Statement::Storage;

namespace {

// Commas plus one, so "id, sealed, length" gives 3; an empty list would still give 1.
std::size_t column_count(std::string_view columns) {
    std::size_t count = 1;
    for (const char c : columns) count += c == ',' ? 1 : 0;
    return count;
}

// The position of `name` among the columns, or none.
std::optional<std::size_t> column_position(std::string_view columns, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::size_t position = 0;
    while (true) {
        const std::size_t end = columns.find(", ");
        if (columns.substr(0, end) == name) return position;
        if (end == std::string_view::npos) return std::nullopt;
        // Steps over the name and the two characters of ", ". Looking for "sealed" in "id, sealed,
        // length" drops "id, " and matches at position 1.
        columns.remove_prefix(end + 2);
        ++position;
    }
}

Result<void> write_cell(quenlatch_protocol::json::Writer& writer, const sqlite::Statement& statement, int column) {
    switch (statement.storage(column)) {
        case Storage::Integer: {
            QL_TRY(const std::int64_t value, statement.integer(column));
            writer.signed_number(value);
            return {};
        }
        case Storage::Real:
            // The writer puts null for a non-finite value.
            writer.float_number(statement.real(column));
            return {};
        case Storage::Text: {
            QL_TRY(const std::string_view text, statement.text(column));
            // JSON text has to be UTF-8, so a bad cell ends the dump with an error and is not
            // altered to fit.
            if (!quenlatch_protocol::utf8::is_valid(text)) return fail(db_error("stored text is not valid UTF-8"));
            writer.string(text);
            return {};
        }
        case Storage::Blob: {
            QL_TRY(const auto bytes, statement.bytes(column));
            // Base64 uses no character that JSON escapes, so the text is encoded straight into the
            // output.
            writer.unescaped_string([&](std::string& out) { quenlatch_protocol::base64::encode_to(out, bytes); });
            return {};
        }
        case Storage::Null: break;
    }
    writer.null();
    return {};
}

// `decoded` is the cell's bytes when it is a text in the bytes column.
Result<void> bind_cell(sqlite::Statement& statement, int index, const quenlatch_protocol::json::Value& value,
                       const Result<quenlatch_protocol::Bytes>* decoded) {
    using quenlatch_protocol::json::Type;
    switch (value.type()) {
        case Type::Null: return statement.bind_null(index);
        case Type::Bool: return statement.bind(index, std::int64_t{value.boolean() ? 1 : 0});
        case Type::Signed: return statement.bind(index, value.signed_value());
        case Type::Unsigned: {
            const std::uint64_t number = value.unsigned_value();
            // SQLite integers are signed 64-bit: 9223372036854775807 is still bound as an integer,
            // while 9223372036854775808 goes in as a real, and larger values may lose low digits.
            if (number <= static_cast<std::uint64_t>(INT64_MAX))
                return statement.bind(index, static_cast<std::int64_t>(number));
            return statement.bind_real(index, static_cast<double>(number));
        }
        case Type::Float: return statement.bind_real(index, value.float_value());
        case Type::String: {
            if (!decoded) return statement.bind(index, value.string());
            // A failed decode was kept by parse_rows and surfaces only here, when its row's turn
            // comes.
            if (!*decoded) return fail(decoded->error());
            // The batch holds the bytes until the row is stored.
            return statement.bind_blob(index, **decoded, sqlite::Statement::Copy::No);
        }
        case Type::Array:
        case Type::Object: break;
    }
    return fail(ProtocolError::integrity("backup cells must be scalar"));
}

}  // namespace

const CarriedTable& carried_table(Rows BackupBundle::*rows) {
    for (const CarriedTable& carried : kCarriedTables)
        if (carried.rows == rows) return carried;
    // Every table member of the bundle is in the list; the backup tests write each.
    std::abort();
}

Result<void> write_table(sqlite::Connection& connection, const CarriedTable& carried,
                         quenlatch_protocol::json::Writer& writer, const Drain& drain) {
    const std::string sql = "SELECT " + std::string(carried.columns) + " FROM " + std::string(carried.name);
    QL_TRY(sqlite::Statement statement, connection.prepare(sql));
    const int width = static_cast<int>(column_count(carried.columns));
    writer.begin_array();
    while (true) {
        QL_TRY(const bool has_row, statement.step());
        if (!has_row) break;
        writer.begin_array();
        for (int column = 0; column < width; ++column) QL_CHECK(write_cell(writer, statement, column));
        writer.end_array();
        // An error here leaves the outer array open, so what was written so far is not complete
        // JSON.
        QL_CHECK(drain());
    }
    writer.end_array();
    return {};
}

const CarriedTable* carried_table_named(std::string_view name) {
    for (const CarriedTable& carried : kCarriedTables)
        if (carried.name == name) return &carried;
    return nullptr;
}

Result<RowInserter> RowInserter::prepare(sqlite::Connection& connection, const CarriedTable& carried) {
    const std::size_t width = column_count(carried.columns);
    std::string placeholders;
    // Numbered from 1 to match the index that insert() binds: a width of 3 gives "?1, ?2, ?3".
    for (std::size_t i = 1; i <= width; ++i) placeholders += (i > 1 ? ", ?" : "?") + std::to_string(i);
    const std::string sql = "INSERT INTO " + std::string(carried.name) + "(" + std::string(carried.columns) +
                            ") VALUES(" + placeholders + ")";
    QL_TRY(sqlite::Statement statement, connection.prepare(sql));
    return RowInserter(std::move(statement), carried);
}

RowInserter::RowInserter(sqlite::Statement statement, const CarriedTable& carried)
    : statement_(std::move(statement)),
      width_(column_count(carried.columns)),
      bytes_at_(column_position(carried.columns, carried.bytes_column)) {}

Result<ParsedRows> parse_rows(const CarriedTable& table, std::string_view text) {
    QL_TRY(quenlatch_protocol::json::Document document, quenlatch_protocol::json::Document::parse(text));
    ParsedRows parsed{std::move(document), {}};
    const auto bytes_at = column_position(table.columns, table.bytes_column);
    if (!bytes_at) return parsed;
    const std::size_t width = column_count(table.columns);
    for (const auto& row : parsed.document.root()) {
        // Added before any check, so that even a skipped row has its place and bytes[n] belongs to
        // row n, as insert() expects.
        auto& cell = parsed.bytes.emplace_back();
        if (!row.value.is_array() || row.value.size() != width) continue;
        const auto value = row.value.element(*bytes_at);
        if (value.type() == quenlatch_protocol::json::Type::String) cell = quenlatch_crypto::decode(value.string());
    }
    return parsed;
}

Result<void> RowInserter::insert(const ParsedRows& rows) {
    std::size_t at = 0;
    for (const auto& row : rows.document.root()) {
        if (!row.value.is_array() || row.value.size() != width_)
            return fail(ProtocolError::integrity("backup row width mismatch"));
        // `bytes` is empty for a table without a bytes column, so it may be indexed only when
        // there is one. The blob is bound without a copy, so `decoded` has to live until the
        // statement has run.
        const auto& decoded = bytes_at_ ? rows.bytes[at] : std::nullopt;
        int index = 1;
        for (const auto& cell : row.value) {
            // bytes_at_ counts from 0 and SQL parameters from 1: "sealed" in blobs is at position
            // 1 and is bound at index 2. An empty bytes_at_ equals no position.
            const bool bytes = bytes_at_ == static_cast<std::size_t>(index - 1) && decoded;
            QL_CHECK(bind_cell(statement_, index, cell.value, bytes ? &*decoded : nullptr));
            ++index;
        }
        QL_CHECK(statement_.run());
        // SQLite refuses new bindings on a statement that has been stepped but not reset.
        statement_.reset();
        ++at;
    }
    return {};
}

}  // namespace quenlatch_store::backup
