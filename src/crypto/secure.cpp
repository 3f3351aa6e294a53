/*
 * Draws random bytes from the kernel, makes UUIDs from them, and provides the wipe and abort calls
 * used around key material.
 */
#include "secure.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <openssl/crypto.h>
#include <sys/random.h>

#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for the remainder. After an error `out` may be partly filled and must not be used.
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(quenlatch_protocol::from_errno(errno, "").message());
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

quenlatch_protocol::Result<std::string> random_uuid() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = fill_random(bytes); !filled)
        return quenlatch_protocol::fail(
            quenlatch_protocol::ProtocolError::unavailable("randomness unavailable: " + filled.error()));
    // The fixed bits replace random ones: 0xff becomes 0x4f here and 0xbf in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 15]);
    }
    return text;
}

void wipe(void* data, std::size_t size) {
    // An empty container may have a null data pointer, so size zero is skipped.
    if (size != 0) OPENSSL_cleanse(data, size);
}

void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace quenlatch_crypto
