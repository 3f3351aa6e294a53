#pragma once

// The built-in text embedding: hashed word, stem, n-gram and word-pair
// features in 384 dimensions, L2-normalised. Its floats must come out the
// same in every build, so its source is compiled without floating-point
// contraction or fast-math (see CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quenlatch_store::search {

inline constexpr std::size_t kEmbeddingDims = 384;

// 64-bit FNV-1a.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xCBF29CE484222325ULL);

std::vector<float> hash_embed_384(std::string_view text);

// Divides by the Euclidean length (float sums in index order) when that is
// above 1e-12; leaves an all-zero vector as it is.
void normalize_l2(std::vector<float>& vector);

}  // namespace quenlatch_store::search
