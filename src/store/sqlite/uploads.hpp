#pragma once

// Resumable uploads: the helpers the commit transaction shares with the
// upload methods of Workspace (uploads.cpp).

#include <optional>
#include <string>
#include <string_view>

#include "crypto/envelope/manifest.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "protocol/daemon/reports.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::upload {

using quenlatch_crypto::envelope::Manifest;
using quenlatch_protocol::Result;

// The manifest of a sealed upload; none when it is open or unknown.
Result<std::optional<Manifest>> sealed_manifest_on(sqlite::Connection& connection, std::string_view upload_id);

// Inside the caller's transaction: makes sure the sealed upload's file
// version row exists and answers its id.
Result<std::string> persist_upload_version(sqlite::Connection& connection, std::string_view upload_id);

quenlatch_protocol::UploadReceipt receipt_for_manifest(std::string_view upload_id, const Manifest& manifest);

// A stored part's bytes: sealed under the workspace's local cache key
// (compressed first when that pays), and opened again to its `length`.
Result<std::string> seal_stored_part(sqlite::ByteView bytes, const quenlatch_crypto::keys::WorkspaceKeys& keys);
Result<quenlatch_protocol::Bytes> open_stored_part(sqlite::ByteView sealed, std::uint64_t length,
                                                   const quenlatch_crypto::keys::WorkspaceKeys& keys);

}  // namespace quenlatch_store::upload
