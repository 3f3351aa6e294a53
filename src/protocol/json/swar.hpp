#pragma once

// Tests on eight bytes at once, so that long runs of ordinary text are
// scanned a word at a time. Each test is exact as a yes/no over the word.
#include <cstdint>
#include <cstring>

namespace quenlatch_protocol::json::swar {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;

inline std::uint64_t load(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline bool has_byte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return ((x - kOnes) & ~x & kHighs) != 0;
}

// A control character, a quotation mark or a reverse solidus: what a JSON
// string escapes, and where its reader must stop.
inline bool has_special(std::uint64_t word) {
    return ((word - kOnes * 0x20) & ~word & kHighs) != 0 || has_byte(word, '"') || has_byte(word, '\\');
}

inline bool has_non_ascii(std::uint64_t word) { return (word & kHighs) != 0; }

}  // namespace quenlatch_protocol::json::swar
