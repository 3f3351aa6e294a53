#include "store/sqlite/room.hpp"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/file_systems.hpp"
#include "store/sqlite/connection.hpp"

namespace quenlatch_store::sqlite {

namespace {

constexpr std::string_view kNoRoom = "there is no room for it in the workspace (";

// Pages vacuumed in one step: fewer than the page cache holds.
constexpr std::uint64_t kVacuumStep = 32;

Result<std::uint64_t> pragma_value(Connection& connection, std::string_view pragma) {
    QL_TRY(auto statement, connection.prepare(pragma));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t value, statement.integer(0));
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 19)) >> 20) + " MiB"; }

Result<std::uint64_t> free_room(Connection& connection, const std::filesystem::path& root) {
    QL_TRY(const auto blocks, quenlatch_platform::file_system_blocks(root));
    QL_TRY(const std::uint64_t free_pages, pragma_value(connection, "PRAGMA freelist_count"));
    QL_TRY(const std::uint64_t page_size, pragma_value(connection, "PRAGMA page_size"));
    // The pages the log holds may all land in the database beside it, which
    // grows by them while the log keeps its length.
    std::error_code unknown;
    const auto log = std::filesystem::file_size(root / (std::string(kDatabaseFileName) + "-wal"), unknown);
    const std::uint64_t held = unknown ? 0 : log;
    const std::uint64_t room = blocks.available * blocks.block_size + free_pages * page_size;
    return room > held ? room - held : 0;
}

DeletingInPlace::DeletingInPlace(Connection& connection) : connection_(connection) {
    if (const auto setting = pragma_value(connection_, "PRAGMA secure_delete")) before_ = *setting;
    (void)connection_.execute("PRAGMA secure_delete = FAST;");
}

DeletingInPlace::~DeletingInPlace() {
    (void)connection_.execute("PRAGMA secure_delete = " + std::to_string(before_) + ";");
}

bool disk_full(const ProtocolError& error) { return error == quenlatch_protocol::from_errno(ENOSPC, ""); }

ProtocolError no_room(std::uint64_t length, std::uint64_t free) {
    return ProtocolError::unavailable(std::string(kNoRoom) + mebibytes(length) + ", " + mebibytes(free) + " free)");
}

bool lacks_room(const ProtocolError& error) {
    return error.kind() == quenlatch_protocol::ErrorKind::Unavailable && no_room_reason(error.message());
}

bool no_room_reason(std::string_view reason) { return reason.starts_with(kNoRoom); }

Result<bool> give_back_room(Connection& connection, std::uint64_t pages) {
    const auto stopped = [](const ProtocolError& error) -> Result<bool> {
        if (disk_full(error)) return false;
        return quenlatch_protocol::fail(error);
    };
    // A few pages at a time: a vacuum of more pages than the cache holds
    // writes each page it frees to the log before it cuts the file.
    for (std::uint64_t left = UINT64_MAX; pages > 0;) {
        QL_TRY(const std::uint64_t free_pages, pragma_value(connection, "PRAGMA freelist_count"));
        if (free_pages == 0 || free_pages >= left) break;
        left = free_pages;
        const std::uint64_t step = std::min(pages, kVacuumStep);
        if (auto done = connection.execute("PRAGMA incremental_vacuum(" + std::to_string(step) + ");"); !done)
            return stopped(done.error());
        pages -= step;
    }
    if (auto done = connection.give_back_log(); !done) return stopped(done.error());
    return true;
}

}  // namespace quenlatch_store::sqlite
