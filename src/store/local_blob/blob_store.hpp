#pragma once

// The content-addressed store of sealed extents inside the workspace
// database. Every blob is sealed once more under the workspace-local
// sealing key, so a row copied elsewhere opens only with this workspace's keys.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/keys/workspace_keys.hpp"
#include "crypto/primitives.hpp"
#include "protocol/json/codec.hpp"
#include "store/errors.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::local_blob {

using quenlatch_crypto::ByteView;
using quenlatch_crypto::Key32;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::Result;
using quenlatch_store::db_error;

// What a blob store offers, in this order. LocalBlobStore is the only one;
// callers name it directly.
template <class Store>
concept BlobStore = requires(Store& store, std::string_view id, ByteView bytes) {
    { store.create_if_absent(id, bytes) } -> std::same_as<Result<bool>>;
    { store.get(id) } -> std::same_as<Result<Bytes>>;
    { store.put(id, bytes) } -> std::same_as<Result<void>>;
    { store.head(id) } -> std::same_as<Result<std::optional<std::int64_t>>>;
};

// The base key of every sealed record the store keeps in its own tables:
// HMAC-SHA-256 under kek over the local-key label.
Key32 local_cache_key(const quenlatch_crypto::keys::WorkspaceKeys& keys);

// A blob sealed for the store away from the connection, to be put later.
struct SealedCell {
    std::string id;
    std::string sealed;
    std::uint64_t length = 0;
};

// Made on the spot by an operation that needs blobs; it borrows the
// connection and runs in whatever transaction the caller holds.
class LocalBlobStore {
public:
    LocalBlobStore(sqlite::Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys);
    ~LocalBlobStore();
    LocalBlobStore(const LocalBlobStore&) = delete;
    LocalBlobStore& operator=(const LocalBlobStore&) = delete;

    // True when stored now; false when the id already holds exactly these
    // bytes; Conflict "immutable local blob content mismatch" when it holds others.
    Result<bool> create_if_absent(std::string_view id, ByteView bytes);
    // NotFound "encrypted blob" when there is no such blob.
    Result<Bytes> get(std::string_view id);
    // get in two steps: the row's sealed cell as stored, then its bytes
    // opened from it (on any thread).
    Result<Bytes> stored(std::string_view id);
    Result<Bytes> open(ByteView stored) const;
    // An existing id keeps what it holds; nothing is compared.
    Result<void> put(std::string_view id, ByteView bytes);
    // put in two steps: the cell sealed (on any thread), then stored.
    Result<SealedCell> seal(std::string_view id, ByteView bytes) const;
    Result<void> put(const SealedCell& cell);
    // The unsealed length, or none.
    Result<std::optional<std::int64_t>> head(std::string_view id);

private:
    // Answers whether a row was added.
    Result<bool> insert(std::string_view id, ByteView bytes);
    Result<bool> insert(const SealedCell& cell);

    sqlite::Connection& connection_;
    Key32 key_;
};

static_assert(BlobStore<LocalBlobStore>);

}  // namespace quenlatch_store::local_blob
