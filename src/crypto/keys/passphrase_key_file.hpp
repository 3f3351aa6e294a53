#pragma once

// The passphrase key file: the key record sealed under an Argon2id key of the passphrase.

#include <string>
#include <string_view>

#include "crypto/keys/workspace_keys.hpp"

namespace quenlatch_crypto::keys {

// The file's compact JSON text for `keys`, under a fresh salt.
Result<std::string> passphrase_key_file_text(const WorkspaceKeys& keys, std::string_view passphrase);

// The keys a passphrase key file's text holds.
Result<WorkspaceKeys> open_passphrase_key_file(std::string_view text, std::string_view passphrase);

}  // namespace quenlatch_crypto::keys
