#pragma once

// The memory index's objects in the workspace database. They are created
// with the workspace's schema and again, when missing, at every open.

#include <string_view>

#include "protocol/protocol_error.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::search {

// The four statements, each with IF NOT EXISTS.
extern const std::string_view kSearchTablesStatement;

// The statements, then the side table's rows for full-text rows written
// before it existed.
quenlatch_protocol::Result<void> ensure_search_tables(sqlite::Connection& connection);

}  // namespace quenlatch_store::search
