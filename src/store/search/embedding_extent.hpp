#pragma once

// The cache of computed chunk vectors, kept only sealed: one extent per
// (content identity, model id), registered in `embedding_extents` with its
// manifest and its sealed extents in the local blob store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keys/workspace_keys.hpp"
#include "protocol/json/codec.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::search {

struct EmbeddingExtent {
    std::uint32_t version = 1;
    std::string model_id;
    std::string content_id;
    std::uint64_t dims = 384;
    std::vector<std::vector<float>> chunks;

    bool operator==(const EmbeddingExtent&) const = default;
};

// What storing does with a row already registered for the pair.
enum class ExistingExtent : bool { Keep, Replace };

// An extent sealed away from the connection, waiting to be registered.
struct SealedExtent {
    std::string content_id;
    std::string model_id;
    std::string manifest;
    std::vector<local_blob::SealedCell> blobs;
};

// The sealing half of store_encrypted_extent, on any thread; `blobs` only
// seals cells.
quenlatch_protocol::Result<SealedExtent> seal_extent(std::string_view workspace_id,
                                                     const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                     const local_blob::LocalBlobStore& blobs,
                                                     std::string_view content_id, std::string_view model_id,
                                                     const std::vector<std::vector<float>>& vectors);
// Its other half, on the connection: `existing` as for store_encrypted_extent.
quenlatch_protocol::Result<void> register_extent(sqlite::Connection& connection,
                                                 const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                 const SealedExtent& extent, ExistingExtent existing);

// Seals the vectors (every element finite) and registers them. Each seal
// gets a file-version id of its own ("emb:{model}:{content}:{uuid}"), so
// that no two seals ever share a key-wrapping nonce.
quenlatch_protocol::Result<void> store_encrypted_extent(sqlite::Connection& connection, std::string_view workspace_id,
                                                        const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                        std::string_view content_id, std::string_view model_id,
                                                        const std::vector<std::vector<float>>& vectors,
                                                        ExistingExtent existing = ExistingExtent::Keep);

// The registered extent of the pair, opened; none when there is none.
// Integrity "invalid embedding manifest: {}", "invalid embedding extent: {}"
// or the envelope's own failure when the row is damaged.
quenlatch_protocol::Result<std::optional<EmbeddingExtent>> load_encrypted_extent(
    sqlite::Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys, std::string_view content_id,
    std::string_view model_id);

}  // namespace quenlatch_store::search

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_store::search::EmbeddingExtent> {
    using T = quenlatch_store::search::EmbeddingExtent;
    static constexpr std::string_view name = "EmbeddingExtent";
    static constexpr auto fields = Fields{
        field("version", &T::version),
        field("model_id", &T::model_id),
        field("content_id", &T::content_id),
        field("dims", &T::dims),
        field("chunks", &T::chunks),
    };
};

}  // namespace quenlatch_protocol::json
