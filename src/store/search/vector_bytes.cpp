/*
 * Copies float vectors to and from raw bytes with no header, so a vector's length follows from its
 * byte count alone.
 */
#include "store/search/vector_bytes.hpp"

#include <bit>
#include <cstring>

namespace quenlatch_store::search {

static_assert(std::endian::native == std::endian::little, "vectors are stored in the machine's own byte order");

std::vector<std::uint8_t> encode_vector(std::span<const float> vector) {
    std::vector<std::uint8_t> bytes(vector.size() * sizeof(float));
    if (!vector.empty()) std::memcpy(bytes.data(), vector.data(), bytes.size());
    return bytes;
}

std::vector<float> decode_vector(std::span<const std::uint8_t> bytes) {
    // The division drops an incomplete float at the end: 10 bytes give 2 floats.
    std::vector<float> vector(bytes.size() / sizeof(float));
    if (!vector.empty()) std::memcpy(vector.data(), bytes.data(), vector.size() * sizeof(float));
    return vector;
}

}  // namespace quenlatch_store::search
