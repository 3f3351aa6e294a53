/*
 * Receives a file as numbered parts, keeps them encrypted in SQLite, and finally turns them into
 * one sealed envelope of blobs plus a manifest. An upload begins as an 'open' row whose length and
 * file version are fixed up front; parts may then arrive in any order, and sealing joins, checks
 * and encrypts them again before the row becomes 'sealed' and its part rows are deleted. The state
 * column steers the rest: parts are accepted only while it is 'open', while status, a repeated
 * seal and reading back first look for the manifest of a 'sealed' row.
 */
#include "store/sqlite/uploads.hpp"

#include <vector>

#include "crypto/envelope/open.hpp"
#include "crypto/envelope/seal.hpp"
#include "crypto/sealed.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/clock.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::upload {

using quenlatch_protocol::ProtocolError;

// Answers nothing both for an unknown id and for an upload that is still open. Callers that must
// tell the two apart query the row again with require_row; the others report either case as "not
// sealed".
Result<std::optional<Manifest>> sealed_manifest_on(sqlite::Connection& connection, std::string_view upload_id) {
    QL_TRY(auto statement, connection.prepare("SELECT manifest FROM uploads WHERE id = ?1 AND state = 'sealed'"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<Manifest>();
    QL_TRY(const std::string_view text, statement.text(0));
    // The text is a view into the current row, so it is parsed while the statement still stands on
    // it.
    auto manifest = quenlatch_crypto::envelope::read_manifest(text);
    if (!manifest)
        return quenlatch_protocol::fail(ProtocolError::integrity("invalid upload manifest: " + manifest.error().message()));
    return std::optional<Manifest>(std::move(*manifest));
}

// Can be repeated: the id comes from the stored manifest, and a row already present under it, such
// as the one seal_upload writes, is left as it is.
Result<std::string> persist_upload_version(sqlite::Connection& connection, std::string_view upload_id) {
    QL_TRY(const auto manifest, sealed_manifest_on(connection, upload_id));
    if (!manifest) return quenlatch_protocol::fail(ProtocolError::conflict("upload is not sealed"));
    QL_TRY(auto statement, connection.prepare("INSERT INTO file_versions(id, manifest, keyed_digest, length) "
                                              "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(id) DO NOTHING"));
    QL_CHECK(statement.bind_all(manifest->file_version, quenlatch_crypto::envelope::canonical_text(*manifest),
                                manifest->keyed_digest, manifest->logical_length));
    QL_CHECK(statement.run());
    return manifest->file_version;
}

// The part count of a sealed upload is its number of manifest extents, since the part rows are
// gone by then. It can therefore differ from the count reported while the upload was open.
quenlatch_protocol::UploadReceipt receipt_for_manifest(std::string_view upload_id, const Manifest& manifest) {
    return {std::string(upload_id), manifest.logical_length, manifest.keyed_digest,
            static_cast<std::uint32_t>(manifest.extents.size()), true};
}

}  // namespace quenlatch_store::upload

namespace quenlatch_store::sqlite {

namespace {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::UploadReceipt;

// 4 GiB is one more than 32 bits can hold, hence the 64-bit type. At the largest part size it
// takes 4096 parts.
constexpr std::uint64_t kMaxUploadLength = 4'294'967'296;
constexpr std::size_t kMaxPartLength = 1'048'576;
// Distinct from every other use label of the workspace.
constexpr std::string_view kUploadPartLabel = "quenlatch-upload-prt1";

// upload_part seals and seal_upload opens with this same label, so changing it affects parts
// already stored by uploads that are still open.
static_assert(kUploadPartLabel.size() == 21);

}  // namespace

// Only the announced length is checked here, and exactly 4 GiB still passes. Length and digest are
// promises that seal_upload later compares with the joined content; without a digest that
// comparison is skipped.
Result<UploadReceipt> Workspace::begin_upload(std::uint64_t expected_length, std::optional<std::string> expected_digest) {
    if (expected_length > kMaxUploadLength)
        return quenlatch_protocol::fail(ProtocolError::invalid("upload exceeds the 4 GiB local limit"));
    QL_TRY(std::string id, random_uuid());
    // Chosen now and stored with the reservation, so every attempt to seal this upload works with
    // the same file version.
    QL_TRY(const std::string file_version, random_uuid());
    QL_TRY(auto statement, connection_.prepare("INSERT INTO uploads(id, expected_length, expected_digest, state, "
                                               "file_version, created_at) VALUES(?1, ?2, ?3, 'open', ?4, ?5)"));
    QL_CHECK(statement.bind_all(id, expected_length, expected_digest, file_version, now()));
    QL_CHECK(statement.run());
    return UploadReceipt{std::move(id), expected_length, "", 0, false};
}

// Sending a part again is allowed: the same bytes under the same index change nothing, different
// bytes are a conflict. Gaps and uneven sizes are not looked at until seal_upload.
Result<UploadReceipt> Workspace::upload_part(std::string_view upload_id, std::uint32_t part_index, ByteView bytes) {
    if (bytes.empty() || bytes.size() > kMaxPartLength)
        return quenlatch_protocol::fail(ProtocolError::invalid("upload part must contain 1..=1 MiB"));
    {
        // The state check, the replay lookup and the insert share one transaction, so the upload
        // cannot be sealed between the check and the insert.
        QL_TRY(auto transaction, Transaction::begin(connection_));
        {
            QL_TRY(auto statement, connection_.prepare("SELECT state FROM uploads WHERE id = ?1"));
            QL_CHECK(statement.bind(1, upload_id));
            QL_CHECK(statement.require_row());
            QL_TRY(const std::string_view state, statement.text(0));
            if (state != "open") return quenlatch_protocol::fail(ProtocolError::conflict("upload is already sealed"));
        }
        // Taken over the plain bytes, so a replay can be recognised without opening the part
        // stored earlier.
        const std::string digest = keys_.content_id(bytes);
        QL_TRY(const std::string sealed,
               quenlatch_crypto::wrap_secret(bytes, local_blob::local_cache_key(keys_), kUploadPartLabel));
        bool stored = false;
        {
            QL_TRY(auto statement, connection_.prepare("SELECT keyed_digest FROM upload_parts "
                                                       "WHERE upload_id = ?1 AND part_index = ?2"));
            QL_CHECK(statement.bind_all(upload_id, static_cast<std::int64_t>(part_index)));
            QL_TRY(stored, statement.step());
            if (stored) {
                QL_TRY(const std::string_view existing, statement.text(0));
                if (existing != digest)
                    return quenlatch_protocol::fail(
                        ProtocolError::conflict("upload part replay contains different bytes"));
            }
        }
        // A replay keeps the first row. Sending part 0 twice with equal bytes leaves one row and a
        // part count of 1.
        if (!stored) {
            QL_TRY(auto statement, connection_.prepare("INSERT INTO upload_parts(upload_id, part_index, sealed, "
                                                       "keyed_digest, length) VALUES(?1, ?2, ?3, ?4, ?5)"));
            QL_CHECK(statement.bind_all(upload_id, static_cast<std::int64_t>(part_index), sealed, digest,
                                        static_cast<std::int64_t>(bytes.size())));
            QL_CHECK(statement.run());
        }
        QL_CHECK(transaction.commit());
    }
    // Read after the transaction's block has ended, so the count includes the part just committed.
    return upload_status(upload_id);
}

// The subquery counts 0 when no part has arrived, so an open upload still gives a row; only an
// unknown id fails at require_row.
Result<UploadReceipt> Workspace::upload_status(std::string_view upload_id) {
    QL_TRY(const auto manifest, upload::sealed_manifest_on(connection_, upload_id));
    if (manifest) return upload::receipt_for_manifest(upload_id, *manifest);
    QL_TRY(auto statement,
           connection_.prepare("SELECT expected_length, (SELECT count(*) FROM upload_parts WHERE upload_id = ?1) "
                               "FROM uploads WHERE id = ?1"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t length, statement.integer(0));
    QL_TRY(const std::int64_t parts, statement.integer(1));
    return UploadReceipt{std::string(upload_id), static_cast<std::uint64_t>(length), "",
                         static_cast<std::uint32_t>(parts), false};
}

// Sealing again returns the receipt of the stored manifest. Otherwise the parts are read, checked
// and encrypted before the write transaction begins, which keeps that long work out of it; the
// final UPDATE then has to confirm that the upload is still open.
Result<UploadReceipt> Workspace::seal_upload(std::string_view upload_id) {
    QL_TRY(const auto sealed_already, upload::sealed_manifest_on(connection_, upload_id));
    if (sealed_already) return upload::receipt_for_manifest(upload_id, *sealed_already);

    std::uint64_t expected_length = 0;
    std::optional<std::string> expected_digest;
    std::string file_version;
    {
        QL_TRY(auto statement, connection_.prepare("SELECT expected_length, expected_digest, file_version "
                                                   "FROM uploads WHERE id = ?1 AND state = 'open'"));
        QL_CHECK(statement.bind(1, upload_id));
        QL_CHECK(statement.require_row());
        QL_TRY(const std::int64_t length, statement.integer(0));
        QL_TRY(const auto digest, statement.optional_text(1));
        QL_TRY(const std::string_view version, statement.text(2));
        expected_length = static_cast<std::uint64_t>(length);
        // Digest and version are copied because the views end with the statement at the close of
        // this block.
        if (digest) expected_digest = std::string(*digest);
        file_version = std::string(version);
    }
    // Each part is opened as its row is read, so that only one sealed part is
    // held at a time. The checks keep their order: whether a part had the
    // size of the first is known once the next row shows it was not the last.
    quenlatch_protocol::Bytes content;
    {
        const auto key = local_blob::local_cache_key(keys_);
        QL_TRY(auto statement, connection_.prepare("SELECT part_index, sealed, length FROM upload_parts "
                                                   "WHERE upload_id = ?1 ORDER BY part_index"));
        QL_CHECK(statement.bind(1, upload_id));
        std::int64_t part_size = 0, previous_length = 0;
        std::int64_t count = 0;
        for (;; ++count) {
            QL_TRY(const bool row_ready, statement.step());
            if (!row_ready) break;
            QL_TRY(const std::int64_t index, statement.integer(0));
            QL_TRY(const ByteView sealed, statement.bytes(1));
            QL_TRY(const std::int64_t length, statement.integer(2));
            if (count == 0) {
                if (length < 1 || length > static_cast<std::int64_t>(kMaxPartLength))
                    return quenlatch_protocol::fail(ProtocolError::invalid("upload part size must contain 1..=1 MiB"));
                // Checked before the reserve below, which would throw for a length above max_size.
                if (expected_length > content.max_size())
                    return quenlatch_protocol::fail(ProtocolError::invalid("upload is too large for this platform"));
                part_size = length;
                content.reserve(expected_length);
            } else if (previous_length != part_size) {
                return quenlatch_protocol::fail(
                    ProtocolError::invalid("non-final upload parts must have a consistent size"));
            }
            // Rows come in index order, so the first gap shows as a difference: indexes 0, 1, 3
            // reach count 2 with index 3 and report part 2 as missing.
            if (index != count)
                return quenlatch_protocol::fail(ProtocolError::invalid("missing upload part " + std::to_string(count)));
            QL_TRY(const auto bytes,
                   quenlatch_crypto::open_secret(
                       std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()), key,
                       kUploadPartLabel));
            // The length column was written from the plain bytes, so it must match what opening
            // the part gives.
            if (static_cast<std::int64_t>(bytes.size()) != length)
                return quenlatch_protocol::fail(ProtocolError::integrity("upload part length mismatch"));
            content.insert(content.end(), bytes.begin(), bytes.end());
            previous_length = length;
        }
        // Without any row the loop's own size check never ran, so an upload with no parts is
        // refused here.
        if (count == 0)
            return quenlatch_protocol::fail(ProtocolError::invalid("upload part size must contain 1..=1 MiB"));
    }
    if (content.size() != expected_length)
        return quenlatch_protocol::fail(ProtocolError::invalid("upload length does not match reservation"));
    const std::string digest = keys_.content_id(content);
    if (expected_digest && *expected_digest != digest)
        return quenlatch_protocol::fail(ProtocolError::integrity("upload whole-content digest mismatch"));
    QL_TRY(const auto sealed, quenlatch_crypto::envelope::seal(id_, file_version, content, keys_));
    const std::string manifest_text = quenlatch_crypto::envelope::canonical_text(sealed.manifest);

    // Blobs, file version, state change and removal of the parts are committed together; a failure
    // on the way returns before the commit.
    QL_TRY(auto transaction, Transaction::begin(connection_));
    local_blob::LocalBlobStore blobs(connection_, keys_);
    for (const auto& blob : sealed.blobs) QL_CHECK(blobs.put(blob.blob_id, blob.sealed));
    {
        QL_TRY(auto statement, connection_.prepare("INSERT INTO file_versions(id, manifest, keyed_digest, length) "
                                                   "VALUES(?1, ?2, ?3, ?4)"));
        QL_CHECK(statement.bind_all(sealed.manifest.file_version, manifest_text, digest, expected_length));
        QL_CHECK(statement.run());
    }
    {
        QL_TRY(auto statement, connection_.prepare("UPDATE uploads SET state = 'sealed', manifest = ?2, "
                                                   "sealed_at = ?3 WHERE id = ?1 AND state = 'open'"));
        QL_CHECK(statement.bind_all(upload_id, manifest_text, now()));
        QL_CHECK(statement.run());
        // The count belongs to the UPDATE just run, so no other statement may come between. Zero
        // means the row was no longer open.
        if (connection_.changes() != 1)
            return quenlatch_protocol::fail(
                ProtocolError::conflict("upload seal raced; retry to reuse the immutable file version"));
    }
    {
        // The content now lives in the blobs, and upload_status answers from the manifest, so
        // nothing reads these rows again.
        QL_TRY(auto statement, connection_.prepare("DELETE FROM upload_parts WHERE upload_id = ?1"));
        QL_CHECK(statement.bind(1, upload_id));
        QL_CHECK(statement.run());
    }
    QL_CHECK(transaction.commit());
    return upload::receipt_for_manifest(upload_id, sealed.manifest);
}

// Blobs are fetched by id through the callback as the envelope asks for them, and a failed fetch
// is passed to it as the callback's result.
Result<quenlatch_protocol::Bytes> Workspace::upload_bytes(std::string_view upload_id) {
    QL_TRY(const auto manifest, upload::sealed_manifest_on(connection_, upload_id));
    if (!manifest) return quenlatch_protocol::fail(ProtocolError::conflict("upload is not sealed"));
    local_blob::LocalBlobStore blobs(connection_, keys_);
    return quenlatch_crypto::envelope::open(*manifest, keys_, [&](std::string_view id) { return blobs.get(id); });
}

}  // namespace quenlatch_store::sqlite
