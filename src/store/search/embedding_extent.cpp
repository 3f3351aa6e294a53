/*
 * Turns vectors into an encrypted envelope recorded in SQLite, and back. On the way in,
 * seal_extent goes from vectors to JSON to envelope to blob cells, and register_extent puts the
 * cells and then the row with the manifest; store_encrypted_extent runs the two in turn. On the
 * way out, load_encrypted_extent starts from the row, because opening the envelope needs the
 * manifest and then asks the blob store for each blob by id. The pair of content id and model id
 * is the key throughout.
 */
#include "store/search/embedding_extent.hpp"

#include "crypto/envelope/open.hpp"
#include "crypto/envelope/seal.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/ids.hpp"

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<std::optional<std::string>> registered_manifest(sqlite::Connection& connection, std::string_view content_id,
                                                       std::string_view model_id) {
    QL_TRY(auto statement,
           connection.prepare("SELECT manifest FROM embedding_extents WHERE content_id = ?1 AND model_id = ?2"));
    QL_CHECK(statement.bind_all(content_id, model_id));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<std::string>{};
    QL_TRY(const std::string_view manifest, statement.text(0));
    // The text is copied into a string because the statement goes out of scope on return.
    return std::optional<std::string>(manifest);
}

// Both forms name (content_id, model_id) as the conflict target, for which SQLite requires a
// matching unique constraint or primary key. With Keep, DO NOTHING leaves the first row in place
// even if it appeared after the caller's own check.
std::string_view insert_statement(ExistingExtent existing) {
    if (existing == ExistingExtent::Replace)
        return "INSERT INTO embedding_extents(content_id, model_id, manifest) VALUES(?1, ?2, ?3) "
               "ON CONFLICT(content_id, model_id) DO UPDATE SET manifest = excluded.manifest";
    return "INSERT INTO embedding_extents(content_id, model_id, manifest) VALUES(?1, ?2, ?3) "
           "ON CONFLICT(content_id, model_id) DO NOTHING";
}

}  // namespace

Result<SealedExtent> seal_extent(std::string_view workspace_id, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                 const local_blob::LocalBlobStore& blobs, std::string_view content_id,
                                 std::string_view model_id, const std::vector<std::vector<float>>& vectors) {
    EmbeddingExtent extent;
    extent.model_id = std::string(model_id);
    extent.content_id = std::string(content_id);
    // An empty list has no vector to measure and is recorded with 384. Otherwise the first vector
    // speaks for the whole list, so all of them should have one length.
    extent.dims = vectors.empty() ? 384 : vectors.front().size();
    extent.chunks = vectors;
    const std::string plaintext = quenlatch_protocol::json::to_compact(extent);

    QL_TRY(const std::string seal_id, sqlite::random_uuid());
    // The file version needs no column of its own, since load_encrypted_extent opens the envelope
    // with just the manifest and the keys.
    const std::string file_version =
        "emb:" + std::string(model_id) + ":" + std::string(content_id) + ":" + seal_id;
    QL_TRY(const auto sealed,
           quenlatch_crypto::envelope::seal(workspace_id, file_version, quenlatch_crypto::bytes_of(plaintext), keys));
    SealedExtent out{std::string(content_id), std::string(model_id),
                     quenlatch_crypto::envelope::canonical_text(sealed.manifest), {}};
    for (const auto& blob : sealed.blobs) {
        // Each blob from the envelope passes through the blob store's seal as well, giving a cell
        // that register_extent can put without further sealing.
        QL_TRY(auto cell, blobs.seal(blob.blob_id, blob.sealed));
        out.blobs.push_back(std::move(cell));
    }
    return out;
}

Result<void> register_extent(sqlite::Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                             const SealedExtent& extent, ExistingExtent existing) {
    // Checked before the blobs are put, so that a pair already registered gains no blobs that its
    // kept manifest does not name.
    if (existing == ExistingExtent::Keep) {
        QL_TRY(const auto registered, registered_manifest(connection, extent.content_id, extent.model_id));
        if (registered) return {};
    }
    local_blob::LocalBlobStore blobs(connection, keys);
    // The blobs go in before the row, so a failed put returns before any manifest refers to it. No
    // transaction is opened here; a caller that needs blobs and row to land together must hold
    // one.
    for (const auto& cell : extent.blobs) QL_CHECK(blobs.put(cell));
    QL_TRY(auto statement, connection.prepare(insert_statement(existing)));
    QL_CHECK(statement.bind_all(extent.content_id, extent.model_id, extent.manifest));
    return statement.run();
}

Result<void> store_encrypted_extent(sqlite::Connection& connection, std::string_view workspace_id,
                                    const quenlatch_crypto::keys::WorkspaceKeys& keys, std::string_view content_id,
                                    std::string_view model_id, const std::vector<std::vector<float>>& vectors,
                                    ExistingExtent existing) {
    // This check saves the sealing work for a pair already stored. register_extent repeats it
    // because it can also be called alone, with an extent sealed earlier, when a row may have been
    // added in between.
    if (existing == ExistingExtent::Keep) {
        QL_TRY(const auto registered, registered_manifest(connection, content_id, model_id));
        if (registered) return {};
    }
    const local_blob::LocalBlobStore blobs(connection, keys);
    QL_TRY(const SealedExtent extent, seal_extent(workspace_id, keys, blobs, content_id, model_id, vectors));
    return register_extent(connection, keys, extent, existing);
}

Result<std::optional<EmbeddingExtent>> load_encrypted_extent(sqlite::Connection& connection,
                                                             const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                             std::string_view content_id, std::string_view model_id) {
    QL_TRY(const auto registered, registered_manifest(connection, content_id, model_id));
    // An absent row is a normal result and gives an empty optional; once a row exists, anything
    // that cannot be read or opened is an error.
    if (!registered) return std::optional<EmbeddingExtent>{};
    auto manifest = quenlatch_crypto::envelope::read_manifest(*registered);
    if (!manifest) return fail(ProtocolError::integrity("invalid embedding manifest: " + manifest.error().message()));
    local_blob::LocalBlobStore blobs(connection, keys);
    QL_TRY(const auto plaintext, quenlatch_crypto::envelope::open(
                                     *manifest, keys, [&](std::string_view id) { return blobs.get(id); }));
    auto extent = quenlatch_protocol::json::from_text<EmbeddingExtent>(
        std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
    if (!extent) return fail(ProtocolError::integrity("invalid embedding extent: " + extent.error().message()));
    return std::optional<EmbeddingExtent>(std::move(*extent));
}

}  // namespace quenlatch_store::search
