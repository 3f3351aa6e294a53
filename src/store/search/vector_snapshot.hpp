#pragma once

// The rows of `memory_vec` held in memory between recalls. Reading every
// stored vector costs far more than scoring it, so a snapshot is kept per
// connection (at most a few in the process) and reused for as long as the
// database shows no change: no write by this connection (total_changes),
// none by another (data_version), the same schema, and the same connection
// (a token in a temporary table, which a new connection does not have).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/protocol_error.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::search {

struct VectorSnapshot {
    // Distinct texts (paths, projects, memory types, model ids).
    std::vector<std::string> texts;
    struct Row {
        std::uint32_t path = 0;
        std::uint32_t project = 0;
        std::uint32_t memory_type = 0;
        std::uint32_t model_id = 0;
        std::size_t offset = 0;  // into `floats`
        std::uint32_t length = 0;
        bool finite = true;
    };
    std::vector<Row> rows;
    std::vector<float> floats;
};

// The current rows; rows whose columns cannot be read are left out.
quenlatch_protocol::Result<std::shared_ptr<const VectorSnapshot>> vector_snapshot(sqlite::Connection& connection);

}  // namespace quenlatch_store::search
