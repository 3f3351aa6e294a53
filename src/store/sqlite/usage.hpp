#pragma once

// How much a workspace holds at its head: the logical size of its files and
// their number.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace quenlatch_store::sqlite {

struct Usage {
    std::uint64_t storage_bytes = 0;
    std::uint64_t files = 0;

    bool operator==(const Usage&) const = default;
};

// {"files": …, "storage_bytes": …}, both JSON integers.
nlohmann::json usage_value(const Usage& usage);

}  // namespace quenlatch_store::sqlite
