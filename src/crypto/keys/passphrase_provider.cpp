/*
 * Keeps a workspace's keys in a file sealed under the user's passphrase, using the passphrase key
 * file functions for the contents and adding path, length and creation rules. The passphrase stays
 * in memory for the provider's whole life, because each load derives the key anew.
 */
#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/keys/passphrase_key_file.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

PassphraseProvider::~PassphraseProvider() { wipe(passphrase_); }

std::filesystem::path PassphraseProvider::path(const std::filesystem::path& keys_dir, std::string_view workspace_id) {
    // Workspace "ws1" gives "ws1.passphrase.keys". The id becomes part of a path here, so load
    // checks it first.
    return keys_dir / (std::string(workspace_id) + ".passphrase.keys");
}

Result<WorkspaceKeys> PassphraseProvider::load(std::string_view workspace_id) {
    QL_CHECK(check_workspace_id(workspace_id));
    QL_TRY(const std::string text, read_file(path(keys_dir_, workspace_id), "passphrase key record"));
    return open_passphrase_key_file(text, passphrase_);
}

Result<WorkspaceKeys> PassphraseProvider::load_or_create(std::string_view workspace_id) {
    auto loaded = load(workspace_id);
    // Other errors, such as Integrity for a damaged file, return as they are, so an existing file
    // is not replaced.
    if (loaded || loaded.error().kind() != ErrorKind::NotFound) return loaded;

    // Applies only when a file is created. It counts bytes, not characters: six two-byte UTF-8
    // letters reach 12.
    if (passphrase_.size() < kMinPassphraseBytes)
        return fail(ProtocolError::invalid("passphrase must contain at least 12 bytes"));
    WorkspaceKeys keys = WorkspaceKeys::generate();
    QL_TRY(const std::string text, passphrase_key_file_text(keys, passphrase_));
    QL_CHECK(secure_directory(keys_dir_));
    // Through a temporary sibling: a failed write never leaves a torn key file.
    QL_CHECK(replace_file(path(keys_dir_, workspace_id), text));
    return keys;
}

}  // namespace quenlatch_crypto::keys
