/*
 * Turns 32 bytes of entropy into 24 words and back. Both directions go through the same 33-byte
 * bit string, read or written 11 bits at a time, each number being a word's place in the list.
 * Decoding fills the whole string before it compares the checksum, and keeps the first error it
 * meets. Both wipe the bit string before returning, and a failed decode wipes the entropy too.
 */
#include "crypto/recovery/bip39.hpp"

#include <algorithm>
#include <cstdint>

#include "crypto/secure.hpp"

namespace quenlatch_crypto::recovery::bip39 {

namespace {

// A word's place is its number, and decode searches by halves, so the order must stay ascending.
// The 2048 places are exactly what 11 bits can name, so an index read from the bits is always in
// range.
constexpr std::array<std::string_view, kListSize> kEnglish = {
#include "crypto/recovery/bip39_english.inc"
};

constexpr std::size_t kBitsPerWord = 11;
// 264 bits: the entropy, then one checksum byte.
using Bits = std::array<std::uint8_t, 33>;

// The 11-bit number at word position `position`, most significant bit first.
std::uint32_t index_at(const Bits& bits, std::size_t position) {
    // Position 1 covers bits 11 to 21: the low five bits of byte 1, then the top six of byte 2.
    std::uint32_t value = 0;
    for (std::size_t bit = position * kBitsPerWord; bit < (position + 1) * kBitsPerWord; ++bit)
        value = (value << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

void put_index(Bits& bits, std::size_t position, std::uint32_t value) {
    for (std::size_t i = 0; i < kBitsPerWord; ++i) {
        const std::size_t bit = position * kBitsPerWord + i;
        // Only sets bits, never clears them, so the string must start as zeros and each position
        // be written once. Value 1 at position 0 sets bit 10, which is 0x20 in byte 1.
        if ((value >> (kBitsPerWord - 1 - i)) & 1u) bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
}

std::uint8_t checksum(const Key32& entropy) { return primitives::sha256({entropy})[0]; }

}  // namespace

std::span<const std::string_view, kListSize> english_words() { return kEnglish; }

SecretText encode(const Key32& entropy) {
    Bits bits{};
    std::copy(entropy.begin(), entropy.end(), bits.begin());
    // The last word mixes both: three bits of entropy, then these eight.
    bits.back() = checksum(entropy);
    std::string phrase;
    phrase.reserve(kPhraseWords * 9);  // the longest words have 8 letters: no reallocation leaves copies
    for (std::size_t position = 0; position < kPhraseWords; ++position) {
        if (position != 0) phrase.push_back(' ');
        phrase.append(kEnglish[index_at(bits, position)]);
    }
    wipe(bits.data(), bits.size());
    return SecretText(std::move(phrase));
}

std::expected<Key32, std::string> decode(std::string_view phrase) {
    Bits bits{};
    std::size_t position = 0;
    std::string error;
    // The `<=` lets an empty phrase or a trailing space yield an empty word, which the lookup then
    // refuses.
    for (std::size_t start = 0; start <= phrase.size() && error.empty();) {
        const std::size_t end = std::min(phrase.find(' ', start), phrase.size());
        // Tested before the lookup, so a 25th word is reported as one too many even when it is not
        // in the list, and put_index never writes past the end.
        if (position == kPhraseWords) {
            error = "more than 24 words";
            break;
        }
        const std::string_view word = phrase.substr(start, end - start);
        const auto found = std::lower_bound(kEnglish.begin(), kEnglish.end(), word);
        // lower_bound gives the first word not less than the one sought, so a near miss must still
        // be ruled out.
        if (found == kEnglish.end() || *found != word)
            error = "word " + std::to_string(position + 1) + " is not in the English word list";
        else
            put_index(bits, position++, static_cast<std::uint32_t>(found - kEnglish.begin()));
        start = end + 1;
    }
    if (error.empty() && position != kPhraseWords) error = "fewer than 24 words";
    Key32 entropy{};
    std::copy(bits.begin(), bits.begin() + entropy.size(), entropy.begin());
    if (error.empty() && checksum(entropy) != bits.back()) error = "the checksum word does not match";
    wipe(bits.data(), bits.size());
    if (!error.empty()) {
        wipe(entropy.data(), entropy.size());
        return std::unexpected(std::move(error));
    }
    return entropy;
}

}  // namespace quenlatch_crypto::recovery::bip39
