#pragma once

// Sealed records: small secrets and records as one line of Base64 text,
// AES-256-GCM under a key derived from a 32-byte base key and a use label.
// The use label is also the associated data, so a record sealed for one use
// never opens for another.

#include <span>
#include <string>
#include <string_view>

#include "crypto/primitives.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto {

using quenlatch_protocol::Bytes;
using quenlatch_protocol::Result;
using BaseKey = std::span<const std::uint8_t, 32>;

inline constexpr std::uint8_t kSealedRecordVersion = 1;
// Version byte, nonce and tag around the ciphertext.
inline constexpr std::size_t kSealedRecordOverhead = 1 + 12 + kGcmTagSize;

Result<std::string> wrap_secret(ByteView plaintext, BaseKey base_key, std::string_view use_label);
Result<Bytes> open_secret(std::string_view sealed, BaseKey base_key, std::string_view use_label);
// The sealing key of one use, derived afresh on every call.
Key32 cache_key(BaseKey base_key, std::string_view use_label);

// Standard Base64 with padding; `decode` accepts canonical text only.
std::string encode(ByteView bytes);
Result<Bytes> decode(std::string_view text);

// Equal lengths, then every byte pair compared with no early exit.
bool constant_time_eq(ByteView a, ByteView b);
inline bool constant_time_eq(std::string_view a, std::string_view b) {
    return constant_time_eq(bytes_of(a), bytes_of(b));
}

}  // namespace quenlatch_crypto
