#pragma once

// The recovery credential of backups and cloud snapshots: 32 random bytes
// shown as Base64, under which the workspace key record travels sealed.

#include <string>
#include <string_view>

#include "crypto/keys/workspace_keys.hpp"

namespace quenlatch_crypto::keys {

// A new credential text (44 characters); stops the process with "OS
// randomness is required" when the system has no randomness.
std::string recovery_credential();

// The key record sealed under the credential.
Result<std::string> workspace_keys_from_recovery(const WorkspaceKeys& keys, std::string_view credential);

// The keys of a record sealed under the credential.
Result<WorkspaceKeys> recover_workspace_keys(std::string_view sealed_record, std::string_view credential);

}  // namespace quenlatch_crypto::keys
