#include "store/sqlite/connection.hpp"

namespace quenlatch_store::sqlite {
namespace {

constexpr int kBusyTimeoutMilliseconds = 10'000;

// Every page a commit changes goes through the log and then into the
// database, each frame a write call of its own, and most of a workspace is
// rows of a few kilobytes (texts, sealed vectors, full-text segments) that
// fill pages one after the other. Larger pages take a large first sync
// through a fraction of the frames, calls and tree splits. A file keeps the
// page size it was made with.
constexpr std::string_view kNewFileSettings = "PRAGMA page_size = 32768; PRAGMA auto_vacuum = INCREMENTAL;";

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
    // A file's page size and auto-vacuum mode are fixed when its first table is made.
    if (is_new) QL_CHECK(connection.execute(kNewFileSettings));
    QL_CHECK(connection.execute(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF;"));
    QL_CHECK(connection.set_checkpoint_bytes(kDefaultCheckpointBytes));
    return connection;
}

}  // namespace quenlatch_store::sqlite
