/*
 * Counts the rows of the two search tables after making sure that they exist, so an index without
 * rows reports zeros instead of an SQL error.
 */
#include "store/search/index_counts.hpp"

#include "store/search/search_tables.hpp"

namespace quenlatch_store::search {

namespace {

quenlatch_protocol::Result<std::uint64_t> rows_of(sqlite::Connection& connection, std::string_view sql) {
    QL_TRY(auto statement, connection.prepare(sql));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t count, statement.integer(0));
    // A negative count becomes 0 rather than wrapping to a huge unsigned number.
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

}  // namespace

quenlatch_protocol::Result<IndexCounts> index_counts(sqlite::Connection& connection) {
    QL_CHECK(ensure_search_tables(connection));
    IndexCounts counts;
    QL_TRY(counts.documents, rows_of(connection, "SELECT count(*) FROM memory_fts"));
    QL_TRY(counts.vectors, rows_of(connection, "SELECT count(*) FROM memory_vec"));
    return counts;
}

}  // namespace quenlatch_store::search
