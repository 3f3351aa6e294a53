#pragma once

// Plaintexts the fixtures and benchmarks are made of; data/make_vectors.py makes the same bytes.

#include <cstdint>
#include <string>

#include "protocol/json/codec.hpp"

namespace crypto_test {

using quenlatch_protocol::Bytes;

// Statistically random bytes: zstd cannot shrink them.
inline Bytes lcg_bytes(std::size_t length, std::uint64_t seed) {
    Bytes out(length);
    std::uint64_t x = seed;
    for (auto& byte : out) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        byte = static_cast<std::uint8_t>(x >> 56);
    }
    return out;
}

// Numbered lines: compresses well.
inline Bytes text_bytes(std::size_t length) {
    Bytes out;
    out.reserve(length + 64);
    for (std::size_t line = 0; out.size() < length; ++line) {
        const std::string text = "line " + std::to_string(line) + " of the fixture text\n";
        out.insert(out.end(), text.begin(), text.end());
    }
    out.resize(length);
    return out;
}

}  // namespace crypto_test
