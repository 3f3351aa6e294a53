/*
 * Writes an existing pair of keys into the provider a user names, as when keys are restored or
 * moved. The word is first reduced to a canonical name, which picks the branch and is returned to
 * the caller; the two file branches then check the id, secure the directory, look for an existing
 * file and replace it whole. Unlike load_or_create, nothing here generates keys.
 */
#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/keys/keychain_item.hpp"
#include "crypto/keys/passphrase_key_file.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

// Matching is exact, so "file" gives "0600-file" while "File" is refused as Invalid. The answer
// views a constant, not `word`, and so stays valid after `word` is gone.
Result<std::string_view> provider_name_for(std::string_view word) {
    if (word == "file" || word == kFileProviderName) return kFileProviderName;
    if (word == "keychain" || word == kKeychainProviderName) return kKeychainProviderName;
    if (word == "passphrase" || word == kPassphraseProviderName) return kPassphraseProviderName;
    return fail(ProtocolError::invalid("unsupported key provider '" + std::string(word) +
                                       "' (expected file, keychain, or passphrase)"));
}

namespace {

bool anything_at(const std::filesystem::path& path) {
    // Picks the overload of exists that reports through the code instead of throwing; an error
    // there yields false.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

Result<void> store_in_file(const std::filesystem::path& keys_dir, std::string_view workspace_id,
                           const WorkspaceKeys& keys, bool overwrite) {
    QL_CHECK(secure_directory(keys_dir));
    const std::filesystem::path path = FileKeyProvider::path(keys_dir, workspace_id);
    // Tested before the record is sealed, so a refused call never produces the plain key text.
    if (anything_at(path) && !overwrite)
        return fail(ProtocolError::conflict("workspace key file already exists; pass --overwrite or use a new directory"));
    std::string record = keys.seal_key_record(kFileProviderName);
    WipeOnExit wipe_record(record);
    return replace_file(path, record);
}

Result<void> store_under_passphrase(const std::filesystem::path& keys_dir, std::string_view workspace_id,
                                    const WorkspaceKeys& keys, const std::optional<std::string>& passphrase,
                                    bool overwrite) {
    // Both passphrase checks come before the disk is touched, so a refused call neither creates
    // the directory nor changes its mode.
    if (!passphrase) return fail(ProtocolError::invalid("passphrase key provider requires --passphrase-stdin"));
    if (passphrase->size() < kMinPassphraseBytes)
        return fail(ProtocolError::invalid("passphrase must contain at least 12 bytes"));
    QL_CHECK(secure_directory(keys_dir));
    const std::filesystem::path path = PassphraseProvider::path(keys_dir, workspace_id);
    // Placed ahead of the Argon2id derivation, so a conflict is reported without paying for it.
    if (anything_at(path) && !overwrite) return fail(ProtocolError::conflict("passphrase key record already exists"));
    QL_TRY(const std::string text, passphrase_key_file_text(keys, *passphrase));
    // The text needs no wipe: the keys in it are already sealed.
    return replace_file(path, text);
}

}  // namespace

Result<std::string> store_workspace_keys(const std::filesystem::path& keys_dir, std::string_view workspace_id,
                                         const WorkspaceKeys& keys, std::string_view word,
                                         const std::optional<std::string>& passphrase, bool overwrite,
                                         quenlatch_platform::SecretStore& secret_store) {
    QL_TRY(const std::string_view name, provider_name_for(word));
    if (name == kKeychainProviderName) {
        std::string record = keys.seal_key_record(kKeychainProviderName);
        WipeOnExit wipe_record(record);
        QL_CHECK(store_in_keychain(secret_store, workspace_id, record));
    } else {
        // Needed on this branch because the id becomes a file name; the keychain takes it as a
        // lookup value instead.
        QL_CHECK(check_workspace_id(workspace_id));
        // The else binds to this if only while QL_CHECK expands to a single statement with no open
        // if of its own.
        if (name == kFileProviderName) QL_CHECK(store_in_file(keys_dir, workspace_id, keys, overwrite));
        else QL_CHECK(store_under_passphrase(keys_dir, workspace_id, keys, passphrase, overwrite));
    }
    return std::string(name);
}

}  // namespace quenlatch_crypto::keys
