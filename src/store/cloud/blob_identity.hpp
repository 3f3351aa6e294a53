#pragma once

// A blob downloaded from the bucket is used only when it is the blob its id
// names: the id is the workspace's keyed content id of the blob's bytes, so
// a replaced or damaged object is caught before anything is written from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/keys/workspace_keys.hpp"
#include "protocol/protocol_error.hpp"
#include "store/cloud/r2_client.hpp"

namespace quenlatch_store::cloud {

// Integrity errors name the object's key.
quenlatch_protocol::Result<void> verify_blob(const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                             std::string_view object_key, std::string_view blob_id,
                                             std::optional<std::uint64_t> expected_length, std::string_view bytes);

quenlatch_protocol::Result<std::string> get_verified_blob(const R2Client& client,
                                                          const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                          const std::string& blob_id,
                                                          std::optional<std::uint64_t> expected_length = std::nullopt);

}  // namespace quenlatch_store::cloud
