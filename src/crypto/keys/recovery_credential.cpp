/*
 * Makes a random credential and uses its 32 decoded bytes directly as the key that seals or opens
 * a workspace key record. No slow derivation is needed, as the bytes are random rather than chosen
 * by a person.
 */
#include "crypto/keys/recovery_credential.hpp"

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_crypto::keys {

std::string recovery_credential() {
    Key32 bytes{};
    if (!fill_random(bytes)) fatal("OS randomness is required");
    std::string text = encode(bytes);
    // Clears the raw bytes only; the returned text is equally secret and is the caller's to
    // protect.
    wipe(bytes.data(), bytes.size());
    return text;
}

Result<std::string> workspace_keys_from_recovery(const WorkspaceKeys& keys, std::string_view credential) {
    QL_TRY(Key32 base_key, decode_array(credential));
    auto sealed = wrap_key_record(keys, kPortableRecoveryProviderName, base_key, labels::kUseRecoveryCredentialKeyRecord);
    // Runs whether or not sealing succeeded.
    wipe(base_key.data(), base_key.size());
    return sealed;
}

Result<WorkspaceKeys> recover_workspace_keys(std::string_view sealed_record, std::string_view credential) {
    QL_TRY(Key32 base_key, decode_array(credential));
    auto keys = open_key_record(sealed_record, base_key, labels::kUseRecoveryCredentialKeyRecord,
                                "invalid recovery key record");
    wipe(base_key.data(), base_key.size());
    return keys;
}

}  // namespace quenlatch_crypto::keys
