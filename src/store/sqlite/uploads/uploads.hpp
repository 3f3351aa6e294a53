#pragma once

// Resumable uploads: the helpers the commit transaction shares with the
// upload methods of Workspace (uploads.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/zstd_codec.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "protocol/daemon/reports.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::upload {

using quenlatch_crypto::envelope::Manifest;
using quenlatch_protocol::Result;

// The largest file an upload takes: 4 GiB.
inline constexpr std::uint64_t kMaxUploadLength = 4'294'967'296;

// The manifest of a sealed upload; none when it is open or unknown.
Result<std::optional<Manifest>> sealed_manifest_on(sqlite::Connection& connection, std::string_view upload_id);

// Inside the caller's transaction: makes sure the sealed upload's file
// version row exists and answers its id.
Result<std::string> persist_upload_version(sqlite::Connection& connection, std::string_view upload_id);

quenlatch_protocol::UploadReceipt receipt_for_manifest(std::string_view upload_id, const Manifest& manifest);

// A whole file sealed as an upload away from the connection (on any thread;
// `blobs` only seals cells), kept by Workspace::store_sealed_upload.
struct SealedUpload {
    Manifest manifest;
    std::vector<local_blob::SealedCell> blobs;
};
Result<SealedUpload> seal_whole(std::string_view workspace_id, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                const local_blob::LocalBlobStore& blobs, sqlite::ByteView bytes);

// A stored part's bytes: sealed under the workspace's local cache key
// (compressed first when that pays).
Result<std::string> seal_stored_part(sqlite::ByteView bytes, const quenlatch_crypto::keys::WorkspaceKeys& keys);
// A part stored as its piece of its chunk's zstd frame (the pieces of the
// parts before it in the chunk come first), sealed the same way.
Result<std::string> seal_stored_piece(sqlite::ByteView piece, const quenlatch_crypto::keys::WorkspaceKeys& keys);

// Opens stored parts to their lengths. A part stored as a piece opens only
// after every part before it in its chunk, in order, from the chunk's first.
class PartOpener {
public:
    explicit PartOpener(const quenlatch_crypto::keys::WorkspaceKeys& keys);
    ~PartOpener();
    PartOpener(const PartOpener&) = delete;
    PartOpener& operator=(const PartOpener&) = delete;

    Result<quenlatch_protocol::Bytes> open(sqlite::ByteView sealed, std::uint64_t length, bool starts_chunk);

private:
    quenlatch_crypto::Key32 key_;
    quenlatch_crypto::envelope::ZstdPieceReader pieces_;
    bool in_frame_ = false;  // the parts of this chunk so far were pieces, read in order
};

}  // namespace quenlatch_store::upload
