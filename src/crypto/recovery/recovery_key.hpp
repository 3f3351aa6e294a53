#pragma once

// A recovery key: 32 secret bytes the user keeps away from the machine, shown
// as "qlrk-" text (base32 in 13 groups of four) or as 24 BIP-39 English words,
// and recognised by a fingerprint that reveals nothing of it.

#include <string>
#include <string_view>

#include "crypto/primitives.hpp"
#include "crypto/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto::recovery {

using quenlatch_protocol::Result;

inline constexpr std::string_view kRecoveryKeyPrefix = "qlrk-";
inline constexpr std::string_view kFingerprintPrefix = "qlrk-fp-";
// The prefix, 52 base32 characters and 12 hyphens.
inline constexpr std::size_t kRecoveryKeyTextSize = 69;

class RecoveryKey {
public:
    // Internal "OS randomness unavailable: ..." when the system has none.
    static Result<RecoveryKey> generate();
    static RecoveryKey from_bytes(const Key32& bytes);
    // Either form, as typed or pasted: surrounding white space, any letter
    // case and any grouping of the text form are accepted. Errors are Invalid.
    static Result<RecoveryKey> parse(std::string_view text);

    ~RecoveryKey();
    // Moving leaves zeros behind; there are no copies.
    RecoveryKey(RecoveryKey&& other) noexcept;
    RecoveryKey& operator=(RecoveryKey&& other) noexcept;
    RecoveryKey(const RecoveryKey&) = delete;
    RecoveryKey& operator=(const RecoveryKey&) = delete;

    const Key32& bytes() const { return bytes_; }
    // The canonical text form.
    std::string_view text() const { return text_.view(); }
    // The 24 words joined by single spaces.
    SecretText to_mnemonic() const;
    // "qlrk-fp-" and the first 8 bytes of a tagged SHA-256 of the key, in hexadecimal.
    std::string fingerprint() const;

private:
    RecoveryKey(const Key32& bytes, SecretText text) : bytes_(bytes), text_(std::move(text)) {}
    Key32 bytes_;
    SecretText text_;
};

}  // namespace quenlatch_crypto::recovery
