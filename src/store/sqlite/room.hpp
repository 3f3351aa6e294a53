#pragma once

// The room the workspace's disk has left, and what a write that met a full
// disk gives back: a file the workspace has no room for is refused before a
// byte of it is stored, and a write the disk stopped leaves no log or pages
// holding the space it took.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::ProtocolError;

// How far the log of an upload grows before it is folded into the database.
inline constexpr std::uint64_t kUploadLogBytes = std::uint64_t{32} << 20;
// The room a failed upload needs to be taken back: the log's frames of its
// deletion and of the pages given back. An upload stops before it takes it.
inline constexpr std::uint64_t kTakeBackRoom = std::uint64_t{16} << 20;
// The room storing `length` bytes takes: the bytes in the database, as
// many in the log (up to its length while an upload's parts arrive) and
// the room to take a failure back.
constexpr std::uint64_t room_to_store(std::uint64_t length) {
    return length + std::min(length, kUploadLogBytes) + kTakeBackRoom;
}

// What the workspace can still take: its file system's available space and
// the database's free pages.
Result<std::uint64_t> free_room(Connection& connection, const std::filesystem::path& root);

// "40 MiB"
std::string mebibytes(std::uint64_t bytes);

// Whether a failure is the workspace's disk being full.
bool disk_full(const ProtocolError& error);

// "there is no room for it in the workspace (200 MiB, 40 MiB free)"
ProtocolError no_room(std::uint64_t length, std::uint64_t free);
bool lacks_room(const ProtocolError& error);
// Whether a left-out entry's reason is no_room's.
bool no_room_reason(std::string_view reason);

// While it lives, the pages a deletion frees are not overwritten first
// (SQLite's secure delete would write each of them to the log once more):
// deleting needs room only for the pages that point at them. For what is
// sealed, or given back to the disk at once.
class DeletingInPlace {
public:
    explicit DeletingInPlace(Connection& connection);
    // The connection's own setting again.
    ~DeletingInPlace();
    DeletingInPlace(const DeletingInPlace&) = delete;
    DeletingInPlace& operator=(const DeletingInPlace&) = delete;

private:
    Connection& connection_;
    std::uint64_t before_ = 1;
};

// Up to `pages` of the database's free pages go back to the file system,
// then the log is folded into the database and cut to nothing. Answers
// whether all of it ran: a disk without room for the log's frames stops it,
// which costs only the room.
Result<bool> give_back_room(Connection& connection, std::uint64_t pages = UINT64_MAX);

}  // namespace quenlatch_store::sqlite
