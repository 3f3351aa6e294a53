/*
 * Shares the crypto secret type with the daemon and duplicates optional secrets.
 */
#pragma once

#include <optional>

#include "crypto/secret_text.hpp"

namespace quenlatch_daemon {

using quenlatch_crypto::SecretText;

// None stays none; a held secret, even an empty one, goes through its explicit `copy()`.
inline std::optional<SecretText> copy_of(const std::optional<SecretText>& secret) {
    if (!secret) return std::nullopt;
    return secret->copy();
}

}  // namespace quenlatch_daemon
