#pragma once

// The rows of `memory_vec` held in memory between recalls. Reading every
// stored vector costs far more than scoring it, so a snapshot is kept per
// connection (at most a few in the process) and reused for as long as the
// database shows no change by another connection (data_version), the same
// schema, and the same connection (a token in a temporary table, which a new
// connection does not have). Writes by this connection are followed by
// temporary triggers, which list the rows they touch in a temporary table;
// being part of the writing transaction, that list is rolled back with it.
// A snapshot is patched with the listed rows instead of read again.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/protocol_error.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::search {

struct VectorSnapshot {
    // Distinct texts (paths, projects, memory types, model ids); a patched
    // snapshot may hold some that no row uses any more.
    std::vector<std::string> texts;
    struct Row {
        std::int64_t rowid = 0;
        std::uint32_t path = 0;
        std::uint32_t project = 0;
        std::uint32_t memory_type = 0;
        std::uint32_t model_id = 0;
        std::size_t offset = 0;  // into `floats`
        std::uint32_t length = 0;
        bool finite = true;
    };
    // In rowid order, as the table is read.
    std::vector<Row> rows;
    std::vector<float> floats;

    // For patching: the id of each text, and the floats no row uses any more.
    std::unordered_map<std::string, std::uint32_t> text_ids;
    std::size_t unused_floats = 0;
};

// The current rows; rows whose columns cannot be read are left out.
quenlatch_protocol::Result<std::shared_ptr<const VectorSnapshot>> vector_snapshot(sqlite::Connection& connection);

}  // namespace quenlatch_store::search
