#pragma once

// A stored file version by its id, without a tree: its manifest, and its
// plaintext opened with the workspace keys from the local blob store.

#include <string_view>

#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/open.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "protocol/json/codec.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

// NotFound "file version" when there is no such row.
Result<quenlatch_crypto::envelope::Manifest> stored_manifest(Connection& connection, std::string_view file_version);

Result<quenlatch_protocol::Bytes> stored_plaintext(Connection& connection,
                                                   const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                   std::string_view file_version);
// The same plaintext handed over a chunk at a time (see `open_in_chunks`).
Result<void> stored_plaintext_in_chunks(Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                        std::string_view file_version,
                                        const quenlatch_crypto::envelope::TakeChunk& take);

}  // namespace quenlatch_store::sqlite
