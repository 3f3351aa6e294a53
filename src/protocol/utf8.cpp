/*
 * Checks, repairs, decodes and trims UTF-8 text, with sequence_length as the one judge of what is
 * well formed. It answers a positive length for a character and a negative count for an ill-formed
 * part. is_valid stops at the first negative answer, lossy replaces that part and skips its whole
 * count, and decode reports U+FFFD; trim_white_space builds on decode.
 */
#include "protocol/utf8.hpp"

#include <cstdint>

#include "protocol/json/swar.hpp"

namespace quenlatch_protocol::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// How many bytes of a well-formed sequence start at `at`, or how many bytes
// make up the ill-formed part there (as a negative number).
int sequence_length(std::string_view bytes, std::size_t at) {
    // `at` must lie inside the text, since this byte is read without a check.
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    if (lead < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 are excluded because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs at least 90 to reach U+10000, and F4 above 8F would pass U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // The bytes accepted so far are the ill-formed part: a text ending in E2 82 gives -2, so
        // lossy writes one replacement for both.
        if (at + static_cast<std::size_t>(i) >= bytes.size()) return -i;
        const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        const bool fits = i == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
        if (!fits) return -i;
    }
    return length;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        // Runs of ASCII, a word at a time.
        while (at + 8 <= bytes.size() && !json::swar::has_non_ascii(json::swar::load(bytes.data() + at))) at += 8;
        // The word loop can stop exactly at the end, where sequence_length would have no byte to
        // read.
        if (at == bytes.size()) break;
        const int length = sequence_length(bytes, at);
        if (length < 0) return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    // Only a starting size: one bad byte grows into a three-byte replacement.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = sequence_length(bytes, at);
        if (length > 0) {
            out.append(bytes.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            out.append(kReplacement);
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

std::size_t decode(std::string_view text, std::size_t at, char32_t& code_point) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const int length = sequence_length(text, at);
    // Moves on by one byte even when the bad part is longer, so a trailing E2 82 takes two calls
    // here.
    if (length < 0) {
        code_point = 0xFFFD;
        return 1;
    }
    if (length == 1) {
        code_point = lead;
        return 1;
    }
    // The lead byte keeps 7 - length bits, each continuation byte 6.
    char32_t value = lead & (0x7F >> length);
    // For E2 82 AC the lead leaves 2, the next byte makes 0x82 and the last 0x20AC.
    for (int i = 1; i < length; ++i) value = (value << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
    code_point = value;
    return static_cast<std::size_t>(length);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode(text, begin, c);
        if (!is_white_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    // If the first loop consumed everything, begin equals end, this loop is skipped and the result
    // is empty.
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<std::uint8_t>(text[start]))) --start;
        char32_t c = 0;
        decode(text, start, c);
        if (!is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace quenlatch_protocol::utf8
