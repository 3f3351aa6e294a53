#pragma once

#include <string_view>

#include "platform/secret_store.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto::keys {

// Adds or replaces the workspace's keychain item; the record goes to the
// store, never on a child process's argument vector.
quenlatch_protocol::Result<void> store_in_keychain(quenlatch_platform::SecretStore& store,
                                                   std::string_view workspace_id, std::string_view record);

}  // namespace quenlatch_crypto::keys
