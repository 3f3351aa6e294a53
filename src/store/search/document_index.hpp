#pragma once

// The commit's hooks into the memory index, run inside its transaction.
// They keep nothing yet: the index's rows are filled by a later change.

#include <string_view>

#include "crypto/keys/workspace_keys.hpp"
#include "protocol/protocol_error.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::search {

// Replaces whatever the index holds for `path` with the document's bytes.
quenlatch_protocol::Result<void> index_document_tx(sqlite::Connection& connection, std::string_view workspace_id,
                                                   const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                   std::string_view path, std::string_view content_id,
                                                   sqlite::ByteView bytes);

// Removes the index rows of exactly `path`.
quenlatch_protocol::Result<void> delete_document_tx(sqlite::Connection& connection, std::string_view path);

}  // namespace quenlatch_store::search
