#pragma once

// The vector side of recall: every stored chunk vector of the query's model
// (and of the project and memory type asked for) scored by its dot product
// with the query, each path ranked by its best chunk above 0.01, at most
// 100 paths.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::search {

// The order of both rankings: higher score first; equal (or incomparable)
// scores in ascending byte order of the paths.
template <class Score>
bool ranks_before(Score a, std::string_view a_path, Score b, std::string_view b_path) {
    if (a > b) return true;
    if (b > a) return false;
    return a_path < b_path;
}

struct RankedPath {
    std::uint64_t rank = 0;  // from 1
    float score = 0;         // the best chunk's
    // Of the first row of the path that passed the floor.
    std::string project;
    std::string memory_type;
};

quenlatch_protocol::Result<std::map<std::string, RankedPath, std::less<>>> rank_vectors(
    sqlite::Connection& connection, const std::vector<float>& query, const std::string& model_id,
    const std::optional<std::string>& project, const std::optional<std::string>& memory_type);

}  // namespace quenlatch_store::search
