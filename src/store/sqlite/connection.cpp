#include "store/sqlite/connection.hpp"

namespace quenlatch_store::sqlite {
namespace {

constexpr int kBusyTimeoutMilliseconds = 10'000;

bool is_new_file(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error || size == 0;
}

}  // namespace

Result<Connection> open_connection(const std::filesystem::path& file, OpenMode mode) {
    const bool is_new = is_new_file(file);
    QL_TRY(Connection connection, Connection::open(file, mode));
    QL_CHECK(connection.set_busy_timeout(kBusyTimeoutMilliseconds));
    // A file's auto-vacuum mode is fixed when its first table is made.
    if (is_new) QL_CHECK(connection.execute("PRAGMA auto_vacuum = INCREMENTAL;"));
    QL_CHECK(connection.execute(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF;"));
    return connection;
}

}  // namespace quenlatch_store::sqlite
