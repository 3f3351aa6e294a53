/*
 * Hashes bytes to 64 bits: each full eight-byte word is compressed with one round, a closing word
 * adds the leftover bytes and the length, and three more rounds finish.
 */
#include "daemon/ipc/siphash.hpp"

#include <bit>
#include <cstddef>

namespace quenlatch_daemon::ipc {

namespace {

struct State {
    // The constants of the all-zero key.
    std::uint64_t v0 = 0x736f6d6570736575;
    std::uint64_t v1 = 0x646f72616e646f6d;
    std::uint64_t v2 = 0x6c7967656e657261;
    std::uint64_t v3 = 0x7465646279746573;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13) ^ v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = std::rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = std::rotl(v1, 17) ^ v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t word) {
        // The word enters v3 before the round and v0 after it; both steps shape the result.
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

std::uint64_t little_endian(const unsigned char* bytes, std::size_t size) {
    std::uint64_t word = 0;
    // Widened before the shift, which can reach 56 bits. Bytes 01 02 give 0x0201 on any host, and
    // size 0 gives 0.
    for (std::size_t i = 0; i < size; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // 20 bytes give 16, leaving 4; at most 7 remain, so the closing word's top byte is free.
    const std::size_t whole = bytes.size() / 8 * 8;
    State state;
    for (std::size_t at = 0; at < whole; at += 8) state.compress(little_endian(data + at, 8));
    // The last word: the remaining bytes and the length's low byte on top.
    state.compress(little_endian(data + whole, bytes.size() - whole) | (std::uint64_t{bytes.size() & 0xff} << 56));
    state.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace quenlatch_daemon::ipc
