#pragma once

// The size of the memory index, as the doctor report shows it.

#include <cstdint>

#include "protocol/protocol_error.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::search {

struct IndexCounts {
    std::uint64_t documents = 0;
    std::uint64_t vectors = 0;
};

// The rows of the full-text and the vector table, the tables made first
// when they are missing.
quenlatch_protocol::Result<IndexCounts> index_counts(sqlite::Connection& connection);

}  // namespace quenlatch_store::search
