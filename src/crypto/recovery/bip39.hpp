#pragma once

// BIP-39 phrases of 32 bytes of entropy over the English word list: 24 words,
// 256 entropy bits followed by the first 8 bits of their SHA-256.

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "crypto/primitives.hpp"
#include "crypto/secret_text.hpp"

namespace quenlatch_crypto::recovery::bip39 {

inline constexpr std::size_t kListSize = 2048;
inline constexpr std::size_t kPhraseWords = 24;

// The English list in ascending order.
std::span<const std::string_view, kListSize> english_words();

// The 24 words joined by single spaces.
SecretText encode(const Key32& entropy);

// 24 lower-case words joined by single spaces, each in the list, with a
// matching checksum; the error is the reason, naming positions, never words.
std::expected<Key32, std::string> decode(std::string_view phrase);

}  // namespace quenlatch_crypto::recovery::bip39
