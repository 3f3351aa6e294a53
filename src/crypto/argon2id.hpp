#pragma once

#include <expected>
#include <string>

#include "crypto/primitives.hpp"

namespace quenlatch_crypto {

// Every Argon2id derivation of the system: version 0x13, 19,456 KiB, 2 passes, 1 lane.
inline constexpr std::uint32_t kArgon2MemoryKiB = 19456;
inline constexpr std::uint32_t kArgon2Passes = 2;
inline constexpr std::uint32_t kArgon2Lanes = 1;

// A 32-byte key, or the algorithm's error text (a salt shorter than 8 bytes is refused).
std::expected<Key32, std::string> argon2id(ByteView secret, ByteView salt);

}  // namespace quenlatch_crypto
