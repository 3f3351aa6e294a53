#pragma once

// The stored form of a vector: each float as its 4 IEEE 754 bytes, least
// significant first, nothing between.

#include <cstdint>
#include <span>
#include <vector>

namespace quenlatch_store::search {

std::vector<std::uint8_t> encode_vector(std::span<const float> vector);
// Whole groups of 4 bytes only; 1 to 3 trailing bytes are ignored.
std::vector<float> decode_vector(std::span<const std::uint8_t> bytes);

}  // namespace quenlatch_store::search
