/*
 * Encodes bytes as padded base64 and decodes it strictly, returning a message with the offending
 * offset on failure. Encoding turns three bytes at a time into two table lookups and finishes a
 * short rest by hand. Decoding splits the text: decode_groups takes the complete groups that
 * cannot hold padding, then decode_tail checks the last group and appends its bytes.
 */
#include "base64.hpp"

#include <array>
#include <cstring>

namespace quenlatch_protocol::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Must keep its high bit set and stay outside 0 to 63, because decode_groups finds a bad symbol by
// OR-ing four lookups. The padding character maps to it too.
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = make_decode_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

// The last group of 1 to 4 characters, where padding may stand.
std::expected<void, std::string> decode_tail(std::string_view text, std::size_t start, std::vector<std::uint8_t>& out) {
    // Positions without a symbol stay zero, so the bits assembled below are defined for short
    // groups.
    std::uint8_t morsels[4] = {0, 0, 0, 0};
    std::size_t symbol_count = 0;
    std::size_t padding_count = 0;
    std::size_t first_padding = 0;
    unsigned char last_symbol = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t in_group = i - start;
        if (byte == kPad) {
            // One byte already needs two symbols, so padding cannot stand in the first two places.
            if (in_group < 2) return std::unexpected(invalid_symbol(i, byte));
            if (padding_count == 0) first_padding = i;
            ++padding_count;
            continue;
        }
        // The error names the padding, not the symbol after it: "QQ=A" reports symbol 61 at offset
        // 2.
        if (padding_count > 0) return std::unexpected(invalid_symbol(first_padding, kPad));
        const std::uint8_t morsel = kDecode[byte];
        if (morsel == kInvalid) return std::unexpected(invalid_symbol(i, byte));
        last_symbol = byte;
        morsels[symbol_count++] = morsel;
    }
    if (!text.empty() && symbol_count < 2) {
        return std::unexpected("Invalid input length: " + std::to_string(start + symbol_count));
    }
    // Padding is required: "QQ==" passes, "QQ" does not.
    if ((padding_count + symbol_count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

    const std::size_t byte_count = symbol_count * 6 / 8;
    const std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                               (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
    // Bits beyond the whole bytes must be zero, so each byte string has one accepted encoding.
    // "QQ==" gives 0x41000000 and yields 0x41; "QR==" gives 0x41100000 and is refused. The shift
    // is at most 24.
    const std::uint32_t unused_mask = ~std::uint32_t{0} >> (byte_count * 8);
    if ((bits & unused_mask) != 0) {
        return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                               std::to_string(start + symbol_count - 1) + ".");
    }
    for (std::size_t i = 0; i < byte_count; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * i)));
    return {};
}

// Two characters for every 12 bits: one table read per pair.
constexpr std::array<char, 8192> make_pair_table() {
    std::array<char, 8192> table{};
    for (std::size_t i = 0; i < 4096; ++i) {
        table[2 * i] = kAlphabet[i >> 6];
        table[2 * i + 1] = kAlphabet[i & 63];
    }
    return table;
}
constexpr auto kPairs = make_pair_table();

// Writes the (bytes.size() + 2) / 3 * 4 characters of the encoding at `dst`.
void encode_into(char* dst, std::span<const std::uint8_t> bytes) {
    const std::size_t full = bytes.size() / 3 * 3;
    const std::uint8_t* in = bytes.data();
    for (std::size_t i = 0; i < full; i += 3, dst += 4) {
        // The bytes 0x41 0x42 0x43 form 0x414243; its halves 0x414 and 0x243 look up "QU" and
        // "JD".
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(dst, &kPairs[2 * (group >> 12)], 2);
        std::memcpy(dst + 2, &kPairs[2 * (group & 4095)], 2);
    }
    const std::size_t rest = bytes.size() - full;
    if (rest == 0) return;
    // Missing low bytes count as zero, which leaves the unused bits clear as decode_tail demands.
    std::uint32_t group = std::uint32_t{bytes[full]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[full + 1]} << 8;
    *dst++ = kAlphabet[(group >> 18) & 63];
    *dst++ = kAlphabet[(group >> 12) & 63];
    *dst++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : kPad;
    *dst = kPad;
}

}  // namespace

// Appends after the existing text. `bytes` must not point into `out`, whose buffer may move as it
// grows.
void encode_to(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t base = out.size();
    const std::size_t length = (bytes.size() + 2) / 3 * 4;
    // Every new character is written below: no need to fill them first. The
    // size is returned as computed here: libstdc++ 12 passes the capacity.
    out.resize_and_overwrite(base + length, [&](char* data, std::size_t) {
        encode_into(data + base, bytes);
        return base + length;
    });
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    encode_to(out, bytes);
    return out;
}

// `out` needs room for three bytes per complete group; one to three leftover characters are
// ignored. On failure, earlier groups have already been written.
std::expected<void, std::string> decode_groups(std::string_view text, std::uint8_t* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size() / 4 * 4;
    for (std::size_t i = 0; i < size; i += 4, out += 3) {
        const std::uint32_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        // An invalid symbol has the high bit set: one test per group.
        if (((a | b | c | d) & 0x80) != 0) {
            // Needs no bound: the test above guarantees an invalid symbol within these four.
            for (std::size_t j = i;; ++j)
                if (kDecode[in[j]] == kInvalid) return std::unexpected(invalid_symbol(j, in[j]));
        }
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t remainder = text.size() % 4;
    // A stray last character (such as a line break) is named before the length.
    if (remainder == 1) {
        // For "QQ==" plus a line break this reports symbol 10 at offset 4; otherwise decode_groups
        // would blame the padding at offset 2.
        const auto last = static_cast<unsigned char>(text.back());
        if (last != kPad && kDecode[last] == kInvalid) return std::unexpected(invalid_symbol(text.size() - 1, last));
    }
    // Every complete group but the last cannot hold padding.
    std::size_t body = text.size() - remainder;
    // Holds back the last group for decode_tail; the size test keeps empty text from wrapping
    // below zero. "QUJDQQ==" splits into "QUJD" and "QQ==", giving three bytes and then one.
    if (remainder == 0 && body >= 4) body -= 4;
    out.resize(body / 4 * 3);
    if (auto groups = decode_groups(text.substr(0, body), out.data()); !groups)
        return std::unexpected(std::move(groups).error());
    if (auto tail = decode_tail(text, body, out); !tail) return std::unexpected(std::move(tail).error());
    return out;
}

}  // namespace quenlatch_protocol::base64
