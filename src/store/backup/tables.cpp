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
            if (!quenlatch_protocol::utf8::is_valid(text)) return fail(db_error("stored text is not valid UTF-8"));
            writer.string(text);
            return {};
        }
        case Storage::Blob: {
            QL_TRY(const auto bytes, statement.bytes(column));
            writer.unescaped_string([&](std::string& out) { quenlatch_protocol::base64::encode_to(out, bytes); });
            return {};
        }
        case Storage::Null: break;
    }
    writer.null();
    return {};
}

Result<void> bind_cell(sqlite::Statement& statement, int index, const nlohmann::json& value, bool bytes) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return statement.bind_null(index);
        case nlohmann::json::value_t::boolean: return statement.bind(index, std::int64_t{value.get<bool>() ? 1 : 0});
        case nlohmann::json::value_t::number_integer: return statement.bind(index, value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(INT64_MAX))
                return statement.bind(index, static_cast<std::int64_t>(number));
            return statement.bind_real(index, static_cast<double>(number));
        }
        case nlohmann::json::value_t::number_float: return statement.bind_real(index, value.get<double>());
        case nlohmann::json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (!bytes) return statement.bind(index, std::string_view(text));
            auto decoded = quenlatch_crypto::decode(text);
            if (!decoded) return fail(ProtocolError::integrity("invalid base64 envelope"));
            return statement.bind_blob(index, *decoded);
        }
        default: return fail(ProtocolError::integrity("backup cells must be scalar"));
    }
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
        QL_CHECK(drain());
    }
    writer.end_array();
    return {};
}

Result<void> insert_table(sqlite::Connection& connection, const CarriedTable& carried, const Rows& rows) {
    const std::size_t width = column_count(carried.columns);
    std::string placeholders;
    for (std::size_t i = 1; i <= width; ++i) placeholders += (i > 1 ? ", ?" : "?") + std::to_string(i);
    const std::string sql = "INSERT INTO " + std::string(carried.name) + "(" + std::string(carried.columns) +
                            ") VALUES(" + placeholders + ")";
    QL_TRY(sqlite::Statement statement, connection.prepare(sql));
    const auto bytes_at = column_position(carried.columns, carried.bytes_column);
    for (const Row& row : rows) {
        if (row.size() != width) return fail(ProtocolError::integrity("backup row width mismatch"));
        for (std::size_t i = 0; i < width; ++i)
            QL_CHECK(bind_cell(statement, static_cast<int>(i + 1), row[i], bytes_at == i));
        QL_CHECK(statement.run());
        statement.reset();
    }
    return {};
}

}  // namespace quenlatch_store::backup
