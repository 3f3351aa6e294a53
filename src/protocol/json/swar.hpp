#pragma once

// Tests on eight bytes at once, so that long runs of ordinary text are
// scanned a word at a time. Each test is exact as a yes/no over the word, and
// the lowest byte a mask flags is exactly the first byte that matches (a
// borrow only runs upward, past a byte that matched).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlatch_protocol::json::swar {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;

inline std::uint64_t load(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline std::uint64_t byte_mask(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}

// A control character, a quotation mark or a reverse solidus: what a JSON
// string escapes, and where its reader must stop.
inline std::uint64_t special_mask(std::uint64_t word) {
    return ((word - kOnes * 0x20) & ~word & kHighs) | byte_mask(word, '"') | byte_mask(word, '\\');
}

inline bool has_special(std::uint64_t word) { return special_mask(word) != 0; }

inline std::uint64_t non_ascii_mask(std::uint64_t word) { return word & kHighs; }

inline bool has_non_ascii(std::uint64_t word) { return non_ascii_mask(word) != 0; }

// The position in a little-endian word of the lowest byte a mask flags.
inline std::size_t first_flagged(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

static_assert(std::endian::native == std::endian::little, "the masks are read lowest byte first");

// The length of the leading run of `size` bytes that holds no control
// character, quotation mark or reverse solidus, nor with `stop_at_non_ascii`
// any byte above 0x7F: sixteen bytes at a time where SSE2 is there, eight
// otherwise.
template <bool stop_at_non_ascii>
inline std::size_t plain_run(const char* data, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1f);
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
        const __m128i special =
            _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if constexpr (stop_at_non_ascii) mask |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = load(data + i);
        std::uint64_t mask = special_mask(word);
        if constexpr (stop_at_non_ascii) mask |= non_ascii_mask(word);
        if (mask != 0) return i + first_flagged(mask);
    }
    for (; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < 0x20 || byte == '"' || byte == '\\' || (stop_at_non_ascii && byte >= 0x80)) return i;
    }
    return size;
}

}  // namespace quenlatch_protocol::json::swar
