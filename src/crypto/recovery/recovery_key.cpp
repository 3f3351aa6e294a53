/*
 * Keeps a recovery key as 32 bytes together with its prefixed base32 text, and accepts it back as
 * that text or as a 24-word phrase. Generating and both ways of parsing end in from_bytes, which
 * builds the text from the bytes, so the two forms agree whatever spelling was typed. Parsing
 * trims and lower-cases first; the prefix then decides which form is read. Temporary key bytes are
 * wiped after use, and typed text is held in SecretText while it is examined.
 */
#include "crypto/recovery/recovery_key.hpp"

#include "crypto/labels.hpp"
#include "crypto/recovery/bip39.hpp"
#include "crypto/secure.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_crypto::recovery {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace utf8 = quenlatch_protocol::utf8;

namespace {

constexpr std::string_view kBase32 = "abcdefghijklmnopqrstuvwxyz234567";
constexpr std::size_t kGroupSize = 4;

// Writes 256 bits as 52 characters, 51 of five bits and one for the last bit, in 13 groups joined
// by 12 hyphens.
SecretText text_form(const Key32& bytes) {
    std::string text;
    // Reserved first because a string that grows leaves earlier copies of the key text in freed
    // memory.
    text.reserve(kRecoveryKeyTextSize);
    text.append(kRecoveryKeyPrefix);
    std::uint32_t buffer = 0;
    int held = 0;  // bits in `buffer` not yet written
    std::size_t written = 0;
    const auto put = [&](std::uint32_t value) {
        // The hyphen goes in before the fifth, ninth and later characters, so none trails at the
        // end.
        if (written != 0 && written % kGroupSize == 0) text.push_back('-');
        text.push_back(kBase32[value & 31]);
        ++written;
    };
    for (std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        held += 8;
        while (held >= 5) {
            held -= 5;
            // Bits already written stay above the held ones, and the mask in `put` drops them.
            // Bytes 0xff, 0x00 give 0xff >> 3 = 31, '7'; then 0xff00 >> 6, masked to 28, '4'; then
            // 0, 'a'; one bit stays held.
            put(buffer >> held);
        }
    }
    if (held > 0) put(buffer << (5 - held));  // the last bit, then zeros
    buffer = 0;
    return SecretText(std::move(text));
}

// The inverse of kBase32, for text already lower-cased. The digits 0, 1, 8 and 9 and anything
// outside ASCII give -1.
int base32_value(char32_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a');
    if (c >= '2' && c <= '7') return static_cast<int>(c - '2') + 26;
    return -1;
}

// The text after the prefix, without hyphens and white space, as bytes;
// leftover bits are dropped.
Result<RecoveryKey> parse_text_form(std::string_view body) {
    Key32 bytes{};
    std::size_t count = 0;
    std::uint32_t buffer = 0;
    int held = 0;
    for (std::size_t at = 0; at < body.size();) {
        char32_t c = 0;
        at += utf8::decode(body, at, c);
        // Skipped wherever they stand: the grouping is not checked.
        if (c == '-' || utf8::is_white_space(c)) continue;
        const int value = base32_value(c);
        if (value < 0) {
            wipe(bytes.data(), bytes.size());
            return fail(ProtocolError::invalid("invalid character in recovery key"));
        }
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        held += 5;
        if (held >= 8) {
            held -= 8;
            // Counting goes on past the end of the array while storing stops, so the error can
            // name the real length: 53 characters carry 265 bits and report 33 bytes.
            if (count < bytes.size()) bytes[count] = static_cast<std::uint8_t>(buffer >> held);
            ++count;
        }
    }
    buffer = 0;
    if (count != bytes.size()) {
        wipe(bytes.data(), bytes.size());
        return fail(ProtocolError::invalid("recovery key must encode 32 bytes, got " + std::to_string(count)));
    }
    RecoveryKey key = RecoveryKey::from_bytes(bytes);
    wipe(bytes.data(), bytes.size());
    return key;
}

// The words, each separated from the next by one space; empty unless there are exactly 24.
SecretText single_spaced_phrase(std::string_view text) {
    std::string phrase;
    // Enough for the result: every space written stands for at least one byte of white space in
    // the input.
    phrase.reserve(text.size());
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = utf8::decode(text, at, c);
        if (utf8::is_white_space(c)) {
            in_word = false;
        } else {
            // `words++` runs only at the start of a word, so it counts words, not characters, and
            // is 0 for the first, which gets no space before it.
            if (!in_word && words++ != 0) phrase.push_back(' ');
            in_word = true;
            phrase.append(text.substr(at, length));
        }
        at += length;
    }
    if (words != bip39::kPhraseWords) wipe(phrase);
    return SecretText(std::move(phrase));
}

}  // namespace

Result<RecoveryKey> RecoveryKey::generate() {
    Key32 bytes{};
    if (auto drawn = fill_random(bytes); !drawn)
        return fail(ProtocolError::internal("OS randomness unavailable: " + drawn.error()));
    RecoveryKey key = from_bytes(bytes);
    wipe(bytes.data(), bytes.size());
    return key;
}

RecoveryKey RecoveryKey::from_bytes(const Key32& bytes) { return RecoveryKey(bytes, text_form(bytes)); }

Result<RecoveryKey> RecoveryKey::parse(std::string_view text) {
    const std::string_view trimmed = utf8::trim_white_space(text);
    if (trimmed.empty()) return fail(ProtocolError::invalid("recovery key cannot be empty"));
    std::string lowered;
    lowered.reserve(trimmed.size());
    // Only ASCII letters change, so the length stays the same and multi-byte characters remain
    // intact for the decoding that follows.
    for (char c : trimmed) lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    const SecretText input(std::move(lowered));
    if (input.view().starts_with(kRecoveryKeyPrefix)) return parse_text_form(input.view().substr(kRecoveryKeyPrefix.size()));

    const SecretText phrase = single_spaced_phrase(input.view());
    // Any count other than 24 words arrives here as an empty phrase.
    if (phrase.empty())
        return fail(ProtocolError::invalid("recovery key must start with 'qlrk-' or be a 24-word recovery phrase"));
    auto entropy = bip39::decode(phrase.view());
    if (!entropy) return fail(ProtocolError::invalid("invalid 24-word recovery phrase: " + entropy.error()));
    RecoveryKey key = from_bytes(*entropy);
    wipe(entropy->data(), entropy->size());
    return key;
}

RecoveryKey::~RecoveryKey() { wipe(bytes_.data(), bytes_.size()); }

RecoveryKey::RecoveryKey(RecoveryKey&& other) noexcept : bytes_(other.bytes_), text_(std::move(other.text_)) {
    // Moving an array copies it, so the source would keep the key without this wipe.
    wipe(other.bytes_.data(), other.bytes_.size());
}

RecoveryKey& RecoveryKey::operator=(RecoveryKey&& other) noexcept {
    // Without this test, moving a key onto itself would wipe its own bytes.
    if (this != &other) {
        bytes_ = other.bytes_;
        text_ = std::move(other.text_);
        wipe(other.bytes_.data(), other.bytes_.size());
    }
    return *this;
}

SecretText RecoveryKey::to_mnemonic() const { return bip39::encode(bytes_); }

std::string RecoveryKey::fingerprint() const {
    // The label goes in ahead of the key, so this is not the plain SHA-256 of the key bytes. Eight
    // bytes of the digest are kept, 16 hexadecimal digits after the prefix.
    const Digest32 digest = primitives::sha256({bytes_of(labels::kRecoveryFingerprint), bytes_});
    return std::string(kFingerprintPrefix) + lower_hex(ByteView(digest).first(8));
}

}  // namespace quenlatch_crypto::recovery
