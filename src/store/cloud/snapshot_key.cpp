/*
 * Derives a recovery text from a credential and a random salt, and uses it to seal the workspace
 * keys into an envelope or to open one. Sealing and opening go through the same derivation, so
 * opening needs the credential and the very salt that sealing used; a caller has to keep that salt
 * with the envelope.
 */
#include "store/cloud/snapshot_key.hpp"

#include "crypto/argon2id.hpp"
#include "crypto/keys/recovery_credential.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<SnapshotSalt> new_snapshot_salt() {
    SnapshotSalt salt{};
    if (auto filled = quenlatch_crypto::fill_random(salt); !filled) {
        // The zeroed array is not handed out when the random fill fails.
        return fail(ProtocolError::unavailable(filled.error()));
    }
    return salt;
}

Result<quenlatch_crypto::SecretText> snapshot_recovery_text(std::string_view credential, const SnapshotSalt& salt) {
    auto key = quenlatch_crypto::argon2id(quenlatch_crypto::bytes_of(credential), salt);
    if (!key) return fail(ProtocolError::internal("snapshot key derivation failed: " + key.error()));
    quenlatch_crypto::SecretText text(quenlatch_crypto::encode(*key));
    // The encoded text carries the key from here on, so the raw bytes are wiped before their
    // buffer goes away.
    quenlatch_crypto::wipe(key->data(), key->size());
    return text;
}

Result<std::string> seal_snapshot_keys(const quenlatch_crypto::keys::WorkspaceKeys& keys, std::string_view credential,
                                       const SnapshotSalt& salt) {
    QL_TRY(auto text, snapshot_recovery_text(credential, salt));
    return quenlatch_crypto::keys::workspace_keys_from_recovery(keys, text.view());
}

Result<quenlatch_crypto::keys::WorkspaceKeys> open_snapshot_keys(std::string_view key_envelope,
                                                                 std::string_view credential,
                                                                 const SnapshotSalt& salt) {
    QL_TRY(auto text, snapshot_recovery_text(credential, salt));
    return quenlatch_crypto::keys::recover_workspace_keys(key_envelope, text.view());
}

}  // namespace quenlatch_store::cloud
