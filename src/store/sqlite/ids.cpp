/*
 * Draws sixteen random bytes and spells them as a version 4 UUID in lowercase hex; without
 * randomness it fails as Unavailable.
 */
#include "store/sqlite/ids.hpp"

#include <array>
#include <cstdint>

#include "crypto/secure.hpp"

namespace quenlatch_store::sqlite {

quenlatch_protocol::Result<std::string> random_uuid() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = quenlatch_crypto::fill_random(bytes); !filled)
        return quenlatch_protocol::fail(
            quenlatch_protocol::ProtocolError::unavailable("randomness unavailable: " + filled.error()));
    // Only the high four bits are fixed: 0xab becomes 0x4b.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 15]);
    }
    return text;
}

}  // namespace quenlatch_store::sqlite
