#pragma once

// The key envelope of a cloud snapshot. Whoever can read the bucket can try
// credentials against it, and the credential is often a passphrase, so the
// envelope's recovery text comes from Argon2id over the credential and a
// random salt kept in the snapshot's manifest, never from a plain hash.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/keys/workspace_keys.hpp"
#include "crypto/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::cloud {

using SnapshotSalt = std::array<std::uint8_t, 16>;

quenlatch_protocol::Result<SnapshotSalt> new_snapshot_salt();
// Standard Base64 of the 32-byte Argon2id output (44 characters).
quenlatch_protocol::Result<quenlatch_crypto::SecretText> snapshot_recovery_text(std::string_view credential,
                                                                                const SnapshotSalt& salt);
// The workspace keys sealed for the snapshot, and opened again.
quenlatch_protocol::Result<std::string> seal_snapshot_keys(const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                           std::string_view credential, const SnapshotSalt& salt);
quenlatch_protocol::Result<quenlatch_crypto::keys::WorkspaceKeys> open_snapshot_keys(std::string_view key_envelope,
                                                                                   std::string_view credential,
                                                                                   const SnapshotSalt& salt);

}  // namespace quenlatch_store::cloud
