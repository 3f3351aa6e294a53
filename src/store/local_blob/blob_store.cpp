/*
 * Keeps blobs in one table, sealed under a key derived from the workspace's kek, with the unsealed
 * length beside each so that it can be read without opening anything. Writes seal first and then
 * insert the cell; reads fetch the sealed row and then open it. Sealing and opening need only the
 * key, while the SQL steps use the borrowed connection, which must outlive the store. No statement
 * here updates or deletes a row, so the first content stored under an id stays.
 */
#include "store/local_blob/blob_store.hpp"

#include <algorithm>

#include "crypto/keys/key_files.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_store::local_blob {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

using namespace std::string_view_literals;

// 37 bytes of text and a NUL; frozen: every sealed row of every workspace depends on it.
constexpr std::string_view kLocalKeyLabel = "quenlatch.store.local-sealing-key.v01\0"sv;
// The sv suffix counts the written NUL; a view built from a bare pointer would stop before it and
// have 37 bytes.
static_assert(kLocalKeyLabel.size() == 38 && kLocalKeyLabel.back() == '\0');
static_assert(std::ranges::find(quenlatch_crypto::labels::kAll, kLocalKeyLabel) ==
                  quenlatch_crypto::labels::kAll.end(),
              "the local-key label differs from every other label");

constexpr std::string_view kBlobLabel = quenlatch_crypto::labels::kUseLocalBlob;

}  // namespace

Key32 local_cache_key(const quenlatch_crypto::keys::WorkspaceKeys& keys) {
    return quenlatch_crypto::primitives::hmac_sha256(keys.kek(), {quenlatch_crypto::bytes_of(kLocalKeyLabel)});
}

LocalBlobStore::LocalBlobStore(sqlite::Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys)
    : connection_(connection), key_(local_cache_key(keys)) {}

// The object holds its own copy of the derived key, so that copy is wiped when the object ends.
LocalBlobStore::~LocalBlobStore() { quenlatch_crypto::wipe(key_.data(), key_.size()); }

Result<bool> LocalBlobStore::insert(std::string_view id, ByteView bytes) {
    QL_TRY(const SealedCell cell, seal(id, bytes));
    return insert(cell);
}

Result<bool> LocalBlobStore::insert(const SealedCell& cell) {
    QL_TRY(sqlite::Statement statement,
           connection_.prepare("INSERT INTO blobs(id, sealed, length) VALUES(?1, ?2, ?3) ON CONFLICT(id) DO NOTHING"));
    QL_CHECK(statement.bind(1, cell.id));
    // The sealed text outlives the statement: SQLite need not copy it.
    QL_CHECK(statement.bind_blob(2, quenlatch_crypto::bytes_of(cell.sealed), sqlite::Statement::Copy::No));
    QL_CHECK(statement.bind(3, cell.length));
    QL_CHECK(statement.run());
    // With DO NOTHING a duplicate id is no error, only zero changed rows. The count belongs to the
    // latest write on the connection, so it is read before any other statement runs.
    return connection_.changes() > 0;
}

Result<SealedCell> LocalBlobStore::seal(std::string_view id, ByteView bytes) const {
    QL_TRY(std::string sealed, quenlatch_crypto::wrap_secret(bytes, key_, kBlobLabel));
    // The length is that of the plaintext, not of the sealed text; head answers with this number.
    return SealedCell{std::string(id), std::move(sealed), static_cast<std::uint64_t>(bytes.size())};
}

Result<bool> LocalBlobStore::create_if_absent(std::string_view id, ByteView bytes) {
    QL_TRY(const auto length, head(id));
    // This tests whether a row exists, not its length: an empty blob has length 0 and still goes
    // on to the comparison.
    if (!length) return insert(id, bytes);
    QL_TRY(const Bytes stored, get(id));
    // The plaintexts are compared, so the stored row has to open under this key before a repeat
    // can count as the same blob.
    if (!std::ranges::equal(stored, bytes))
        return fail(ProtocolError::conflict("immutable local blob content mismatch"));
    return false;
}

Result<Bytes> LocalBlobStore::get(std::string_view id) {
    QL_TRY(const Bytes sealed, stored(id));
    return open(sealed);
}

Result<Bytes> LocalBlobStore::stored(std::string_view id) {
    QL_TRY(sqlite::Statement statement, connection_.prepare("SELECT sealed FROM blobs WHERE id = ?1"));
    QL_CHECK(statement.bind(1, id));
    QL_TRY(const bool found, statement.step());
    if (!found) return fail(ProtocolError::not_found("encrypted blob"));
    QL_TRY(const ByteView stored, statement.bytes(0));
    // The view points into memory the statement owns, so the bytes are copied out before the
    // statement ends.
    return Bytes(stored.begin(), stored.end());
}

Result<Bytes> LocalBlobStore::open(ByteView stored) const {
    const std::string_view sealed(reinterpret_cast<const char*>(stored.data()), stored.size());
    // The column may hold arbitrary bytes, while what follows takes text; a damaged encoding ends
    // as an integrity error before the key is used.
    if (!quenlatch_protocol::utf8::is_valid(sealed))
        return fail(ProtocolError::integrity("invalid sealed blob encoding"));
    return quenlatch_crypto::open_secret(sealed, key_, kBlobLabel);
}

Result<void> LocalBlobStore::put(std::string_view id, ByteView bytes) {
    QL_CHECK(insert(id, bytes));
    return {};
}

Result<void> LocalBlobStore::put(const SealedCell& cell) {
    QL_CHECK(insert(cell));
    return {};
}

Result<std::optional<std::int64_t>> LocalBlobStore::head(std::string_view id) {
    QL_TRY(sqlite::Statement statement, connection_.prepare("SELECT length FROM blobs WHERE id = ?1"));
    QL_CHECK(statement.bind(1, id));
    QL_TRY(const bool found, statement.step());
    if (!found) return std::optional<std::int64_t>();
    QL_TRY(const std::int64_t length, statement.integer(0));
    return std::optional<std::int64_t>(length);
}

}  // namespace quenlatch_store::local_blob
