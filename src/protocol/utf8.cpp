#include "protocol/utf8.hpp"

#include <cstdint>

namespace quenlatch_protocol::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// How many bytes of a well-formed sequence start at `at`, or how many bytes
// make up the ill-formed part there (as a negative number).
int sequence_length(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    if (lead < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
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
        const int length = sequence_length(bytes, at);
        if (length < 0) return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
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

}  // namespace quenlatch_protocol::utf8
