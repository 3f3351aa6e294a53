#pragma once

// The recovery envelope: the workspace keys sealed under a recovery key with
// a memory-hard derivation bound to the workspace id; and, for a user with
// the key and the id but no envelope, keys derived from those two alone.

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/keys/workspace_keys.hpp"
#include "crypto/recovery/recovery_key.hpp"
#include "protocol/json/codec.hpp"

namespace quenlatch_crypto::recovery {

inline constexpr std::uint32_t kRecoveryEnvelopeVersion = 1;
inline constexpr std::string_view kRecoveryKdf = "argon2id+hkdf-sha256";
inline constexpr std::size_t kRecoverySaltBytes = 16;
// The envelope's file in the workspace directory.
inline constexpr std::string_view kRecoveryEnvelopeFileName = "recovery-envelope.json";

// Members in this order in every form.
struct RecoveryEnvelope {
    std::uint32_t version = 0;
    std::string kdf;
    std::string workspace_id;
    std::string fingerprint;  // of the recovery key; not consulted when opening
    std::string salt;         // Base64 of 16 bytes
    std::string envelope;     // the sealed key record
    bool operator==(const RecoveryEnvelope&) const = default;
};

// Argon2id of the key under the salt, then HKDF-SHA-256 bound to the workspace id.
// The caller wipes the answer.
Result<Key32> derive_recovery_wrapping_key(const RecoveryKey& key, ByteView salt, std::string_view workspace_id);

Result<RecoveryEnvelope> seal_workspace_keys_with_recovery(const keys::WorkspaceKeys& keys, const RecoveryKey& key,
                                                           std::string_view workspace_id);
Result<keys::WorkspaceKeys> unseal_workspace_keys_with_recovery(const RecoveryEnvelope& envelope,
                                                                const RecoveryKey& key);

// The same key and id always give the same pair.
Result<keys::WorkspaceKeys> derive_workspace_keys_from_recovery(const RecoveryKey& key, std::string_view workspace_id);

}  // namespace quenlatch_crypto::recovery

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_crypto::recovery::RecoveryEnvelope> {
    using T = quenlatch_crypto::recovery::RecoveryEnvelope;
    static constexpr std::string_view name = "RecoveryEnvelope";
    static constexpr auto fields = Fields{
        field("version", &T::version),   field("kdf", &T::kdf),   field("workspace_id", &T::workspace_id),
        field("fingerprint", &T::fingerprint), field("salt", &T::salt), field("envelope", &T::envelope),
    };
};

}  // namespace quenlatch_protocol::json
