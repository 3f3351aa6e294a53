#pragma once

#include <filesystem>

#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

// The database file's name inside a workspace directory.
inline constexpr std::string_view kDatabaseFileName = "workspace.sqlite";

// Opens and configures one connection to a workspace database: 10 s busy
// timeout, write-ahead log, synchronous FULL, foreign keys on, schema
// functions untrusted; a new (absent or empty) file first gets incremental
// auto-vacuum. ExistingOnly refuses to create a missing file.
Result<Connection> open_connection(const std::filesystem::path& file, OpenMode mode = OpenMode::CreateIfMissing);

}  // namespace quenlatch_store::sqlite
