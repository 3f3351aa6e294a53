/*
 * Protects the workspace keys with a recovery key, in two ways. Sealing draws a random salt,
 * stretches the recovery key with Argon2id, narrows the result with HKDF to a wrapping key and
 * stores the salt beside the sealed record, so that opening can repeat the derivation. The other
 * way stores nothing: it computes the workspace keys themselves from the recovery key and the
 * workspace id. Intermediate keys are wiped as soon as the next step has used them.
 */
#include "crypto/recovery/envelope.hpp"

#include <algorithm>
#include <array>

#include "crypto/argon2id.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_crypto::recovery {

using keys::WorkspaceKeys;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

Result<Key32> argon2id_of(const RecoveryKey& key, ByteView salt) {
    auto derived = argon2id(key.bytes(), salt);
    if (!derived) return fail(ProtocolError::unavailable("Argon2id derivation failed: " + derived.error()));
    return *derived;
}

bool all_zero(const Key32& key) {
    return std::all_of(key.begin(), key.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

Result<Key32> derive_recovery_wrapping_key(const RecoveryKey& key, ByteView salt, std::string_view workspace_id) {
    // Refused before the costly Argon2id step.
    if (workspace_id.empty())
        return fail(ProtocolError::invalid("workspace_id is required for recovery key derivation"));
    QL_TRY(Key32 stretched, argon2id_of(key, salt));
    std::string info(labels::kRecoveryWrapInfoPrefix);
    // The id follows a fixed prefix and ends the info, so different ids give different info and,
    // for the same key and salt, unrelated wrapping keys.
    info.append(workspace_id);
    const Key32 wrapping = primitives::hkdf_sha256(bytes_of(labels::kRecoveryWrapSalt), stretched, bytes_of(info));
    wipe(stretched.data(), stretched.size());
    return wrapping;
}

Result<RecoveryEnvelope> seal_workspace_keys_with_recovery(const WorkspaceKeys& keys, const RecoveryKey& key,
                                                           std::string_view workspace_id) {
    // Drawn afresh for each envelope: sealing the same keys twice uses two different wrapping
    // keys.
    std::array<std::uint8_t, kRecoverySaltBytes> salt{};
    if (auto drawn = fill_random(salt); !drawn)
        return fail(ProtocolError::internal("OS randomness unavailable: " + drawn.error()));
    QL_TRY(Key32 wrapping, derive_recovery_wrapping_key(key, salt, workspace_id));
    // Kept as a result and tested only after the wipe; QL_TRY here would return on failure with
    // the wrapping key still in memory.
    auto sealed = keys::wrap_key_record(keys, keys::kRecoveryEnvelopeProviderName, wrapping, labels::kUseRecoveryEnvelope);
    wipe(wrapping.data(), wrapping.size());
    if (!sealed) return fail(std::move(sealed).error());
    return RecoveryEnvelope{kRecoveryEnvelopeVersion, std::string(kRecoveryKdf), std::string(workspace_id),
                            key.fingerprint(),        encode(salt),              std::move(*sealed)};
}

Result<WorkspaceKeys> unseal_workspace_keys_with_recovery(const RecoveryEnvelope& envelope, const RecoveryKey& key) {
    // The derivation below is fixed and does not read `kdf`, so an envelope naming another one has
    // to be turned away here.
    if (envelope.version != kRecoveryEnvelopeVersion || envelope.kdf != kRecoveryKdf)
        return fail(ProtocolError::integrity("unsupported recovery envelope version or KDF"));
    QL_TRY(const Bytes salt, decode(envelope.salt));
    if (salt.size() != kRecoverySaltBytes) return fail(ProtocolError::integrity("recovery salt must be 16 bytes"));
    // The id is the envelope's own, so a changed id leads to a different wrapping key from the one
    // that sealed the record.
    QL_TRY(Key32 wrapping, derive_recovery_wrapping_key(key, salt, envelope.workspace_id));
    auto keys = keys::open_key_record(envelope.envelope, wrapping, labels::kUseRecoveryEnvelope,
                                      "invalid UTF-8 in recovered key record");
    wipe(wrapping.data(), wrapping.size());
    return keys;
}

Result<WorkspaceKeys> derive_workspace_keys_from_recovery(const RecoveryKey& key, std::string_view workspace_id) {
    if (workspace_id.empty())
        return fail(ProtocolError::invalid("workspace_id is required for workspace key derivation"));
    // Stands in for a stored salt: the first 16 bytes of this digest depend only on the label and
    // the id, so the derivation can be repeated without an envelope.
    const Digest32 digest = primitives::sha256({bytes_of(labels::kRecoveryWorkspaceSalt), bytes_of(workspace_id)});
    QL_TRY(Key32 stretched, argon2id_of(key, ByteView(digest).first(kRecoverySaltBytes)));
    const ByteView salt = bytes_of(labels::kRecoveryKeysSalt);
    // Both keys come from the same stretched secret and salt; only the info label separates them.
    Key32 kek = primitives::hkdf_sha256(salt, stretched, bytes_of(labels::kRecoveryKekInfo));
    Key32 digest_key = primitives::hkdf_sha256(salt, stretched, bytes_of(labels::kRecoveryDigestKeyInfo));
    wipe(stretched.data(), stretched.size());
    // Must be read before the wipes below clear both arrays; the error itself waits until they are
    // done.
    const bool forbidden = all_zero(kek) || all_zero(digest_key);
    WorkspaceKeys keys(kek, digest_key);
    wipe(kek.data(), kek.size());
    wipe(digest_key.data(), digest_key.size());
    if (forbidden) return fail(ProtocolError::integrity("all-zero workspace keys are forbidden"));
    return keys;
}

}  // namespace quenlatch_crypto::recovery
