/*
 * Takes files into a workspace's SQLite database part by part and turns them into sealed file
 * versions. An upload begins as an 'open' row; each part that arrives is either used up by the
 * chunks it completes or stored encrypted to wait for the rest of its chunk. Sealing checks the
 * parts, seals what is left, works out the digest of the whole content and swaps the part rows for
 * a manifest. The database holds what must survive a restart, while uploads_in_flight_ keeps
 * digest streams, waiting parts and frames in memory beside it. For that reason memory is told of
 * a new part only after the transaction that stored it has committed.
 */
#include "store/sqlite/uploads/uploads.hpp"

#include <vector>

#include "crypto/envelope/open.hpp"
#include "crypto/envelope/extent_sealer.hpp"
#include "crypto/envelope/seal.hpp"
#include "crypto/envelope/zstd_codec.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"
#include "store/local_blob/blob_store.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/room.hpp"
#include "store/sqlite/uploads/upload_progress.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::upload {

using quenlatch_protocol::ProtocolError;

Result<std::optional<Manifest>> sealed_manifest_on(sqlite::Connection& connection, std::string_view upload_id) {
    QL_TRY(auto statement, connection.prepare("SELECT manifest FROM uploads WHERE id = ?1 AND state = 'sealed'"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_TRY(const bool row_ready, statement.step());
    // An open upload and an unknown id both end here, so a caller that must tell them apart has to
    // query the uploads table itself, as upload_status does.
    if (!row_ready) return std::optional<Manifest>();
    QL_TRY(const std::string_view text, statement.text(0));
    auto manifest = quenlatch_crypto::envelope::read_manifest(text);
    // The text comes from this store's own table, so a manifest that does not parse is an
    // integrity error and not an invalid request.
    if (!manifest)
        return quenlatch_protocol::fail(ProtocolError::integrity("invalid upload manifest: " + manifest.error().message()));
    return std::optional<Manifest>(std::move(*manifest));
}

Result<std::string> persist_upload_version(sqlite::Connection& connection, std::string_view upload_id) {
    QL_TRY(const auto manifest, sealed_manifest_on(connection, upload_id));
    if (!manifest) return quenlatch_protocol::fail(ProtocolError::conflict("upload is not sealed"));
    // record_seal and store_sealed_upload already insert this row, so the insert usually finds it
    // and does nothing. If the row is gone it is rebuilt from the manifest kept in uploads, and
    // calling this twice does no harm.
    QL_TRY(auto statement, connection.prepare("INSERT INTO file_versions(id, manifest, keyed_digest, length) "
                                              "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(id) DO NOTHING"));
    QL_CHECK(statement.bind_all(manifest->file_version, quenlatch_crypto::envelope::canonical_text(*manifest),
                                manifest->keyed_digest, manifest->logical_length));
    QL_CHECK(statement.run());
    return manifest->file_version;
}

// The fourth field counts extents here, while upload_status fills it with the number of stored
// part rows for an open upload. The two numbers need not agree across a seal.
quenlatch_protocol::UploadReceipt receipt_for_manifest(std::string_view upload_id, const Manifest& manifest) {
    return {std::string(upload_id), manifest.logical_length, manifest.keyed_digest,
            static_cast<std::uint32_t>(manifest.extents.size()), true};
}

Result<SealedUpload> seal_whole(std::string_view workspace_id, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                const local_blob::LocalBlobStore& blobs, sqlite::ByteView bytes) {
    QL_TRY(const std::string file_version, sqlite::random_uuid());
    QL_TRY(auto sealed, quenlatch_crypto::envelope::seal(workspace_id, file_version, bytes, keys));
    // Only the manifest is moved out; the blobs are a separate member and are still read by the
    // loop below.
    SealedUpload upload{std::move(sealed.manifest), {}};
    for (const auto& blob : sealed.blobs) {
        // Each blob is already sealed by the envelope. Turning it into a finished cell here leaves
        // store_sealed_upload with nothing but the put inside its transaction.
        QL_TRY(auto cell, blobs.seal(blob.blob_id, blob.sealed));
        upload.blobs.push_back(std::move(cell));
    }
    return upload;
}

namespace {

// Distinct from every other use label of the workspace: a part as it came,
// a part kept as its zstd frame because that was smaller, and a part kept as
// its piece of its chunk's frame.
constexpr std::string_view kUploadPartLabel = "quenlatch-upload-prt1";
// The label is the only record of the form a part was stored in: upload_parts has no column for
// it, and PartOpener finds it by trying each label. Changing one would make the parts already
// stored under it unreadable.
constexpr std::string_view kUploadPartZstdLabel = "quenlatch-upload-pzs1";
constexpr std::string_view kUploadPartPieceLabel = "quenlatch-upload-pcs1";

// Different labels of equal length cannot be prefixes of one another.
static_assert(kUploadPartLabel.size() == 21 && kUploadPartZstdLabel.size() == 21 &&
              kUploadPartPieceLabel.size() == 21);

Result<quenlatch_protocol::Bytes> part_length_mismatch() {
    return quenlatch_protocol::fail(ProtocolError::integrity("upload part length mismatch"));
}

}  // namespace

// Tries a zstd frame of the part on its own and keeps whichever form compression_pays picks. The
// plain length is not part of the result, so the caller must store it beside the sealed text for
// PartOpener to use.
Result<std::string> seal_stored_part(sqlite::ByteView bytes, const quenlatch_crypto::keys::WorkspaceKeys& keys) {
    const auto key = local_blob::local_cache_key(keys);
    // A part waits for the rest of its chunk; text waits in less space.
    quenlatch_crypto::envelope::ZstdCompressor compressor;
    // The buffer has zstd's worst-case size, so even bytes that do not compress fit. Only the
    // first `framed` bytes are output, which is why the frame is cut before it is sealed.
    quenlatch_protocol::Bytes frame(quenlatch_crypto::envelope::ZstdCompressor::bound(bytes.size()));
    QL_TRY(const std::size_t framed, compressor.compress(bytes, frame.data()));
    if (quenlatch_crypto::envelope::compression_pays(framed, bytes.size()))
        return quenlatch_crypto::wrap_secret(sqlite::ByteView(frame).first(framed), key, kUploadPartZstdLabel);
    return quenlatch_crypto::wrap_secret(bytes, key, kUploadPartLabel);
}

// The piece is zstd output already, so no second compression is tried. Its own label tells it from
// a frame that can be opened alone.
Result<std::string> seal_stored_piece(sqlite::ByteView piece, const quenlatch_crypto::keys::WorkspaceKeys& keys) {
    return quenlatch_crypto::wrap_secret(piece, local_blob::local_cache_key(keys), kUploadPartPieceLabel);
}

PartOpener::PartOpener(const quenlatch_crypto::keys::WorkspaceKeys& keys) : key_(local_blob::local_cache_key(keys)) {}

// The key is held as long as the opener lives, so that a run of parts derives it once. With
// copying deleted, this is the one place where the member has to be wiped.
PartOpener::~PartOpener() { quenlatch_crypto::wipe(key_.data(), key_.size()); }

// Finds the form by trying the labels in turn: plain, whole frame, piece. Parts must be passed in
// index order, since the reader carries the state of the chunk's frame from one call to the next.
Result<quenlatch_protocol::Bytes> PartOpener::open(sqlite::ByteView sealed, std::uint64_t length, bool starts_chunk) {
    const std::string_view text(reinterpret_cast<const char*>(sealed.data()), sealed.size());
    // The pieces of one chunk make up one zstd frame, so the reader must drop the previous chunk's
    // state before the first piece of the next.
    if (starts_chunk) {
        pieces_.restart();
        in_frame_ = true;
    }
    // The flag is cleared before any form is tried and set again only after a piece has been read.
    // In a chunk stored as piece, piece, plain, piece, the third part leaves it false, so the
    // fourth is refused although it opens.
    const bool piece_may_follow = in_frame_;
    in_frame_ = false;
    auto plain = quenlatch_crypto::open_secret(text, key_, kUploadPartLabel);
    // A plain part is returned whatever its size, as `length` is used only by the two compressed
    // forms. The caller must compare the sizes itself, as check_parts does.
    if (plain) return plain;
    // The forms below are authentic once opened: only a wrong length makes them fail.
    if (auto frame = quenlatch_crypto::open_secret(text, key_, kUploadPartZstdLabel)) {
        // The recorded length bounds the output, so a frame that would expand beyond it fails
        // instead of taking more memory.
        auto bytes = quenlatch_crypto::envelope::decompress_zstd_bounded(*frame, length);
        if (!bytes) return part_length_mismatch();
        return bytes;
    }
    auto piece = quenlatch_crypto::open_secret(text, key_, kUploadPartPieceLabel);
    if (!piece) return plain;  // the failure of the form every part had before
    // The decoder cannot go on from a gap, so a piece out of turn is turned away before it reaches
    // the reader.
    if (!piece_may_follow) return part_length_mismatch();
    auto bytes = pieces_.next(*piece, length);
    if (!bytes) return part_length_mismatch();
    in_frame_ = true;
    return bytes;
}

}  // namespace quenlatch_store::upload

namespace quenlatch_store::sqlite {

namespace {

using quenlatch_crypto::envelope::chunk_size_for;
using quenlatch_crypto::envelope::ExtentSealer;
using quenlatch_crypto::envelope::Manifest;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::UploadReceipt;

using upload::kMaxUploadLength;
// 1024 * 1024 bytes. upload_part enforces it on arrival and check_parts tests the first stored
// length against it again at the seal.
constexpr std::size_t kMaxPartLength = 1'048'576;

// An open upload's row, copied into own strings so that it outlives the statement it was read
// from. expected_digest is set only if the caller gave one to begin_upload.
struct OpenUpload {
    std::uint64_t length = 0;
    std::optional<std::string> expected_digest;
    std::string file_version;

    upload::UploadShape view(std::string_view workspace_id, std::string_view upload_id) const {
        return {workspace_id, upload_id, file_version, length};
    }
};

// Steps to the upload's row; an id no upload has is NotFound, naming it.
Result<void> require_upload(Statement& statement, std::string_view upload_id) {
    QL_TRY(const bool found, statement.step());
    if (!found) return quenlatch_protocol::fail(ProtocolError::not_found("upload " + std::string(upload_id)));
    return {};
}

// A sealed upload is NotFound here as well, because the query asks for state 'open'. Callers look
// for the sealed state first so that they can give a better answer.
Result<OpenUpload> open_upload(Connection& connection, std::string_view upload_id) {
    QL_TRY(auto statement, connection.prepare("SELECT expected_length, expected_digest, file_version "
                                              "FROM uploads WHERE id = ?1 AND state = 'open'"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_CHECK(require_upload(statement, upload_id));
    QL_TRY(const std::int64_t length, statement.integer(0));
    QL_TRY(const auto digest, statement.optional_text(1));
    QL_TRY(const std::string_view version, statement.text(2));
    OpenUpload open;
    open.length = static_cast<std::uint64_t>(length);
    if (digest) open.expected_digest = std::string(*digest);
    open.file_version = std::string(version);
    return open;
}

// The parts against the upload's rules, in part order: whether a part had
// the size of the first is known once the next row shows it was not the
// last. A part still stored is opened to prove its length; the parts used
// up by sealed chunks together must have the length their chunks took.
Result<void> check_parts(Connection& connection, const WorkspaceKeys& keys, std::string_view upload_id,
                         std::uint64_t expected_length) {
    QL_TRY(auto statement, connection.prepare("SELECT part_index, sealed, length FROM upload_parts "
                                              "WHERE upload_id = ?1 ORDER BY part_index"));
    QL_CHECK(statement.bind(1, upload_id));
    std::int64_t part_size = 0, previous_length = 0;
    std::int64_t count = 0;
    std::uint64_t total = 0, used = 0;
    // The chunk size follows from the reserved length, not from the parts seen so far, so it is
    // the same here as in seal_upload.
    const std::uint64_t chunk_size = chunk_size_for(expected_length);
    upload::PartOpener opener(keys);
    for (;; ++count) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const std::int64_t index, statement.integer(0));
        QL_TRY(const ByteView sealed, statement.bytes(1));
        QL_TRY(const std::int64_t length, statement.integer(2));
        if (count == 0) {
            if (length < 1 || length > static_cast<std::int64_t>(kMaxPartLength))
                return quenlatch_protocol::fail(ProtocolError::invalid("upload part size must contain 1..=1 MiB"));
            part_size = length;
        } else if (previous_length != part_size) {
            return quenlatch_protocol::fail(
                ProtocolError::invalid("non-final upload parts must have a consistent size"));
        }
        // Rows come in index order, so the counter is the index expected next. With parts 0, 1 and
        // 3 stored, count is 2 when index 3 appears, and part 2 is reported missing.
        if (index != count)
            return quenlatch_protocol::fail(ProtocolError::invalid("missing upload part " + std::to_string(count)));
        // An empty sealed column marks a part that sealed chunks have used up; upload_part writes
        // it so. There is nothing left to open, and only its length can be counted.
        if (sealed.empty()) {
            used += static_cast<std::uint64_t>(length);
        } else {
            // The total does not include this part yet, so it is the offset where the part begins.
            // If chunks were 4 MiB and parts 1 MiB, parts 0, 4 and 8 would start one.
            const bool starts_chunk = (total % chunk_size) == 0;
            QL_TRY(const auto bytes, opener.open(sealed, static_cast<std::uint64_t>(length), starts_chunk));
            if (static_cast<std::int64_t>(bytes.size()) != length)
                return quenlatch_protocol::fail(ProtocolError::integrity("upload part length mismatch"));
        }
        total += static_cast<std::uint64_t>(length);
        // Compared with part_size only if another row follows. Sizes 5, 5, 3 pass, while 5, 3, 5
        // fail at the third row, when the 3 turns out not to be the last.
        previous_length = length;
    }
    // An empty file is an upload of no parts.
    if (count == 0 && expected_length != 0)
        return quenlatch_protocol::fail(ProtocolError::invalid("upload part size must contain 1..=1 MiB"));
    // Without a progress row no chunk has been sealed, so no part may be marked as used up either.
    QL_TRY(const auto progress, upload::seal_progress(connection, upload_id));
    if (used != (progress ? progress->consumed_bytes : 0))
        return quenlatch_protocol::fail(ProtocolError::integrity("upload part length mismatch"));
    // Parts missing at the end leave no gap in the indexes; only the total shows them.
    if (total != expected_length)
        return quenlatch_protocol::fail(ProtocolError::invalid("upload length does not match reservation"));
    return {};
}

// Records a sealed upload's file version and closes the upload, in the
// caller's transaction.
Result<void> record_seal(Connection& connection, std::string_view upload_id, const Manifest& manifest,
                         const std::string& digest, std::uint64_t length) {
    // Both tables get this one text, so the upload and its file version cannot differ in their
    // manifest.
    const std::string manifest_text = quenlatch_crypto::envelope::canonical_text(manifest);
    {
        // There is no conflict clause, unlike in persist_upload_version: the version must be new
        // here, and an id already present makes the seal fail.
        QL_TRY(auto statement, connection.prepare("INSERT INTO file_versions(id, manifest, keyed_digest, length) "
                                                  "VALUES(?1, ?2, ?3, ?4)"));
        QL_CHECK(statement.bind_all(manifest.file_version, manifest_text, digest, length));
        QL_CHECK(statement.run());
    }
    {
        QL_TRY(auto statement, connection.prepare("UPDATE uploads SET state = 'sealed', manifest = ?2, "
                                                  "sealed_at = ?3 WHERE id = ?1 AND state = 'open'"));
        QL_CHECK(statement.bind_all(upload_id, manifest_text, quenlatch_protocol::now()));
        QL_CHECK(statement.run());
        // The state condition lets only one seal win. If the upload is no longer open, no row
        // changes, and the error returns before the caller commits the file version inserted
        // above.
        if (connection.changes() != 1)
            return quenlatch_protocol::fail(
                ProtocolError::conflict("upload seal raced; retry to reuse the immutable file version"));
    }
    {
        // From here on the manifest stands for the content. upload_status therefore has to look
        // for it before it counts parts.
        QL_TRY(auto statement, connection.prepare("DELETE FROM upload_parts WHERE upload_id = ?1"));
        QL_CHECK(statement.bind(1, upload_id));
        QL_CHECK(statement.run());
    }
    return upload::forget_progress(connection, upload_id);
}

// The sealed extents opened and the whole file sealed again under a new file
// version; the extents' blobs are dropped (nothing else can name them: their
// bytes are under the upload's own DEK).
Result<Manifest> reseal_whole(Connection& connection, const WorkspaceKeys& keys, std::string_view workspace_id,
                              std::string_view upload_id, const ExtentSealer& sealer,
                              const std::vector<quenlatch_crypto::envelope::Extent>& extents) {
    local_blob::LocalBlobStore blobs(connection, keys);
    quenlatch_protocol::Bytes content;
    // The old extents must be read back before their blobs are deleted below. The whole plain file
    // gathers in memory, as the seal that follows takes it in one piece.
    QL_CHECK(sealer.open_each(
        extents, [&](std::string_view id) { return blobs.get(id); },
        [&](ByteView chunk) { content.insert(content.end(), chunk.begin(), chunk.end()); }));
    QL_TRY(const std::string file_version, random_uuid());
    QL_TRY(auto sealed, quenlatch_crypto::envelope::seal(workspace_id, file_version, content, keys));
    for (const auto& extent : extents) {
        // An inline extent carries its sealed bytes in itself and has no blob row to delete.
        if (extent.inline_sealed || !extent.blob_id) continue;
        QL_TRY(auto statement, connection.prepare("DELETE FROM blobs WHERE id = ?1"));
        QL_CHECK(statement.bind(1, *extent.blob_id));
        QL_CHECK(statement.run());
    }
    for (const auto& blob : sealed.blobs) QL_CHECK(blobs.put(blob.blob_id, blob.sealed));
    // The row still names the version chosen by begin_upload; it must follow the new manifest,
    // whose version record_seal stores in file_versions.
    QL_TRY(auto statement, connection.prepare("UPDATE uploads SET file_version = ?2 WHERE id = ?1"));
    QL_CHECK(statement.bind_all(upload_id, file_version));
    QL_CHECK(statement.run());
    return std::move(sealed.manifest);
}

// The pages of parts that wait for the rest of their chunk are freed when
// the chunk is sealed, and its extent takes them again: the log is folded
// into the database only once a chunk is sealed, so that those pages reach
// the database once, as the extent. Failures here cost only bytes written.
class WalWindow {
public:
    explicit WalWindow(Connection& connection) : connection_(connection) {
        (void)connection_.set_checkpoint_bytes(kUploadLogBytes);
    }
    // The limit belongs to the connection, not to this object, so each way out of the upload must
    // put the default back.
    ~WalWindow() { (void)connection_.set_checkpoint_bytes(kDefaultCheckpointBytes); }
    // A copy would restore the default limit when it ended, while the first window was still open.
    WalWindow(const WalWindow&) = delete;
    WalWindow& operator=(const WalWindow&) = delete;
    // A passive checkpoint does not wait for readers or writers; it moves the pages it can and
    // leaves the rest in the log for a later one.
    void fold() const { (void)connection_.execute("PRAGMA wal_checkpoint(PASSIVE);"); }

private:
    Connection& connection_;
};

// The pages an upload freed go back to the file system. A failure costs only
// space, which the next seal gives back.
void give_back_free_pages(Connection& connection) { (void)connection.execute("PRAGMA incremental_vacuum;"); }

}  // namespace

Result<UploadReceipt> Workspace::begin_upload(std::uint64_t expected_length, std::optional<std::string> expected_digest) {
    // The limit itself is allowed: 4'294'967'296 bytes pass and one more fails.
    if (expected_length > kMaxUploadLength)
        return quenlatch_protocol::fail(ProtocolError::invalid("upload exceeds the 4 GiB local limit"));
    QL_TRY(std::string id, random_uuid());
    // The file version is fixed before any content is seen, because chunks are sealed under it
    // while parts are still arriving. expected_digest is only stored now and compared in
    // seal_upload.
    QL_TRY(const std::string file_version, random_uuid());
    QL_TRY(auto statement, connection_.prepare("INSERT INTO uploads(id, expected_length, expected_digest, state, "
                                               "file_version, created_at) VALUES(?1, ?2, ?3, 'open', ?4, ?5)"));
    QL_CHECK(statement.bind_all(id, expected_length, expected_digest, file_version, quenlatch_protocol::now()));
    QL_CHECK(statement.run());
    return UploadReceipt{std::move(id), expected_length, "", 0, false};
}

Result<UploadReceipt> Workspace::upload_part(std::string_view upload_id, std::uint32_t part_index, ByteView bytes) {
    if (bytes.empty() || bytes.size() > kMaxPartLength)
        return quenlatch_protocol::fail(ProtocolError::invalid("upload part must contain 1..=1 MiB"));
    // Declared outside the transaction's block, so that the transaction has ended before the log
    // is folded: SQLite cannot run a checkpoint inside a write transaction on the same connection.
    const WalWindow wal(connection_);
    // Frames live in memory, where a database rollback cannot reach them. The keeper therefore
    // hears of success only through committed(), which an early return never gets to.
    upload::FrameKeeper frame(uploads_in_flight_.frames, upload_id);
    bool sealed_chunk = false, waiting = false, whole = false;
    std::string digest;
    {
        QL_TRY(auto transaction, Transaction::begin(connection_));
        {
            QL_TRY(auto statement, connection_.prepare("SELECT state FROM uploads WHERE id = ?1"));
            QL_CHECK(statement.bind(1, upload_id));
            QL_CHECK(require_upload(statement, upload_id));
            QL_TRY(const std::string_view state, statement.text(0));
            // A part sent again after the seal is refused even if its bytes are the same, as the
            // row that could prove it a replay has been deleted.
            if (state != "open") return quenlatch_protocol::fail(ProtocolError::conflict("upload is already sealed"));
        }
        digest = keys_.content_id(bytes);
        bool stored = false;
        {
            QL_TRY(auto statement, connection_.prepare("SELECT keyed_digest FROM upload_parts "
                                                       "WHERE upload_id = ?1 AND part_index = ?2"));
            QL_CHECK(statement.bind_all(upload_id, static_cast<std::int64_t>(part_index)));
            QL_TRY(stored, statement.step());
            // A replay with the same digest falls through and writes nothing, so a client that
            // lost the answer can simply send the part again. Digests are compared because a
            // used-up part no longer has its bytes.
            if (stored) {
                QL_TRY(const std::string_view existing, statement.text(0));
                if (existing != digest)
                    return quenlatch_protocol::fail(
                        ProtocolError::conflict("upload part replay contains different bytes"));
            }
        }
        if (!stored) {
            QL_TRY(const OpenUpload open, open_upload(connection_, upload_id));
            whole = bytes.size() == open.length;
            // A part used up by the chunks it completed keeps only its length and digest.
            QL_TRY(const bool used, upload::seal_ready_chunks(connection_, keys_, open.view(id_, upload_id),
                                                              upload::ArrivingPart{part_index, bytes},
                                                              uploads_in_flight_));
            sealed_chunk = used;
            // Stays empty for a used-up part, and that emptiness is the mark check_parts relies
            // on.
            std::string sealed;
            if (!used) {
                QL_TRY(sealed, upload::seal_waiting_part(connection_, keys_, open.view(id_, upload_id),
                                                         upload::ArrivingPart{part_index, bytes}, uploads_in_flight_));
            }
            QL_TRY(auto statement, connection_.prepare("INSERT INTO upload_parts(upload_id, part_index, sealed, "
                                                       "keyed_digest, length) VALUES(?1, ?2, ?3, ?4, ?5)"));
            QL_CHECK(statement.bind_all(upload_id, static_cast<std::int64_t>(part_index), sealed, digest,
                                        static_cast<std::int64_t>(bytes.size())));
            QL_CHECK(statement.run());
            waiting = !used;
        }
        QL_CHECK(transaction.commit());
        frame.committed();
    }
    // Done only after the commit, so that memory never offers a waiting part the database does not
    // have.
    if (waiting) uploads_in_flight_.waiting.keep(upload_id, part_index, digest, bytes);
    // An upload of one part had no parts waiting whose pages folding saves.
    if (sealed_chunk && !whole) wal.fold();
    return upload_status(upload_id);
}

Result<UploadReceipt> Workspace::upload_status(std::string_view upload_id) {
    QL_TRY(const auto manifest, upload::sealed_manifest_on(connection_, upload_id));
    if (manifest) return upload::receipt_for_manifest(upload_id, *manifest);
    // Used-up parts keep their rows, so the count covers every part received. The count is a
    // subquery, so an upload without parts still yields a row, with 0, and only an unknown id
    // gives NotFound.
    QL_TRY(auto statement,
           connection_.prepare("SELECT expected_length, (SELECT count(*) FROM upload_parts WHERE upload_id = ?1) "
                               "FROM uploads WHERE id = ?1"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_CHECK(require_upload(statement, upload_id));
    QL_TRY(const std::int64_t length, statement.integer(0));
    QL_TRY(const std::int64_t parts, statement.integer(1));
    return UploadReceipt{std::string(upload_id), static_cast<std::uint64_t>(length), "",
                         static_cast<std::uint32_t>(parts), false};
}

Result<UploadReceipt> Workspace::seal_upload(std::string_view upload_id) {
    // Sealing twice returns the receipt of the first seal, so a caller may retry after a lost
    // answer.
    QL_TRY(const auto sealed_already, upload::sealed_manifest_on(connection_, upload_id));
    if (sealed_already) return upload::receipt_for_manifest(upload_id, *sealed_already);

    QL_TRY(const OpenUpload open, open_upload(connection_, upload_id));
    // Runs before the transaction begins; if the upload is sealed in the meantime, the state
    // condition in record_seal catches it.
    QL_CHECK(check_parts(connection_, keys_, upload_id, open.length));
    const upload::UploadShape shape = open.view(id_, upload_id);

    QL_TRY(auto transaction, Transaction::begin(connection_));
    if (open.length == 0) {
        // An empty file has no chunks to seal in order: it is sealed whole, as an empty write is.
        QL_TRY(const auto sealed, quenlatch_crypto::envelope::seal(id_, open.file_version, ByteView{}, keys_));
        const std::string digest = keys_.content_id(ByteView{});
        if (open.expected_digest && *open.expected_digest != digest)
            return quenlatch_protocol::fail(ProtocolError::integrity("upload whole-content digest mismatch"));
        QL_CHECK(record_seal(connection_, upload_id, sealed.manifest, digest, 0));
        QL_CHECK(transaction.commit());
        return upload::receipt_for_manifest(upload_id, sealed.manifest);
    }
    // No part is arriving, so this call works from stored parts alone. The progress read next must
    // then cover the whole file.
    QL_CHECK(upload::seal_ready_chunks(connection_, keys_, shape, std::nullopt, uploads_in_flight_));
    QL_TRY(const auto progress, upload::seal_progress(connection_, upload_id));
    // Rounds up so that a short last chunk counts: with length 10 and chunk size 4, (10 + 3) / 4
    // is 3; with length 8, 11 / 4 is 2.
    const std::uint64_t chunks = (open.length + chunk_size_for(open.length) - 1) / chunk_size_for(open.length);
    if (!progress || progress->extents != chunks)
        return quenlatch_protocol::fail(ProtocolError::internal("upload parts could not be sealed in order"));
    QL_TRY(const auto stored, upload::sealed_extents(connection_, upload_id));
    // The wrapped DEK and codec come from the progress row, so the extents sealed during earlier
    // calls can be opened and listed under the same key.
    QL_TRY(auto sealer, ExtentSealer::resume(id_, open.file_version, open.length, progress->wrapped_dek,
                                             progress->codec, keys_));
    local_blob::LocalBlobStore blobs(connection_, keys_);
    const auto fetch = [&](std::string_view id) { return blobs.get(id); };

    std::string digest;
    auto& digests = uploads_in_flight_.digests;
    auto kept = digests.find(upload_id);
    // A kept stream counts only if it was fed the whole file. One that began late or missed bytes
    // would give a wrong digest, so the fed length is compared first.
    if (kept != digests.end() && kept->second.fed == open.length) {
        digest = kept->second.stream.finish();
    } else {
        // The daemon started again since the first chunk: the extents are read back.
        auto stream = keys_.content_id_stream();
        QL_CHECK(sealer.open_each(stored.extents, fetch, [&](ByteView chunk) { stream.update(chunk); }));
        digest = stream.finish();
    }
    // Dropped before the commit, whether used or not. If a later step fails, a retry that finds no
    // complete stream takes the digest from the extents instead.
    if (kept != digests.end()) digests.erase(kept);
    uploads_in_flight_.waiting.forget(upload_id);
    uploads_in_flight_.frames.forget(upload_id);
    // A mismatch returns before record_seal, so the upload is not marked as sealed.
    if (open.expected_digest && *open.expected_digest != digest)
        return quenlatch_protocol::fail(ProtocolError::integrity("upload whole-content digest mismatch"));

    Manifest manifest;
    if (sealer.codec_holds(stored.compressed_total)) {
        manifest = sealer.manifest(stored.extents, digest);
    } else {
        // The first chunk chose the other codec than the whole file does: the
        // file is sealed again, under a new file version and a new DEK.
        QL_TRY(manifest, reseal_whole(connection_, keys_, id_, upload_id, sealer, stored.extents));
    }
    // The digest and length describe the plain content, so they hold for both branches, even where
    // the file version and DEK have changed.
    QL_CHECK(record_seal(connection_, upload_id, manifest, digest, open.length));
    QL_CHECK(transaction.commit());
    // Runs after the commit, because the pages of the deleted parts are free only then.
    give_back_free_pages(connection_);
    return upload::receipt_for_manifest(upload_id, manifest);
}

Result<std::string> Workspace::store_sealed_upload(const upload::SealedUpload& sealed) {
    QL_TRY(std::string id, random_uuid());
    const Manifest& manifest = sealed.manifest;
    const std::string manifest_text = quenlatch_crypto::envelope::canonical_text(manifest);
    const std::string stamp = quenlatch_protocol::now();
    QL_TRY(auto transaction, Transaction::begin(connection_));
    local_blob::LocalBlobStore blobs(connection_, keys_);
    // Cells, upload row and file version share one transaction, so no manifest becomes visible
    // without the blobs it names.
    for (const auto& cell : sealed.blobs) QL_CHECK(blobs.put(cell));
    {
        QL_TRY(auto statement, connection_.prepare(
                                   "INSERT INTO uploads(id, expected_length, expected_digest, state, file_version, "
                                   "manifest, created_at, sealed_at) VALUES(?1, ?2, NULL, 'sealed', ?3, ?4, ?5, ?5)"));
        // The upload is born sealed: the length it reserves is the manifest's own, it has no part
        // rows, and one stamp serves as both created_at and sealed_at.
        QL_CHECK(statement.bind_all(id, manifest.logical_length, manifest.file_version, manifest_text, stamp));
        QL_CHECK(statement.run());
    }
    {
        QL_TRY(auto statement, connection_.prepare("INSERT INTO file_versions(id, manifest, keyed_digest, length) "
                                                   "VALUES(?1, ?2, ?3, ?4)"));
        QL_CHECK(statement.bind_all(manifest.file_version, manifest_text, manifest.keyed_digest,
                                    manifest.logical_length));
        QL_CHECK(statement.run());
    }
    QL_CHECK(transaction.commit());
    return id;
}

Result<void> Workspace::discard_upload(std::string_view upload_id) {
    // Memory is cleared first. Should the deletion below fail, the upload can still be sealed from
    // the database, only without the kept digest stream.
    uploads_in_flight_.digests.erase(std::string(upload_id));
    uploads_in_flight_.waiting.forget(upload_id);
    uploads_in_flight_.frames.forget(upload_id);
    {
        const DeletingInPlace sealed_bytes_only(connection_);
        QL_TRY(auto transaction, Transaction::begin(connection_));
        // The extents' blobs are under the upload's own DEK: nothing else names them.
        QL_TRY(const auto sealed, upload::sealed_extents(connection_, upload_id));
        for (const auto& extent : sealed.extents) {
            if (extent.inline_sealed || !extent.blob_id) continue;
            QL_TRY(auto statement, connection_.prepare("DELETE FROM blobs WHERE id = ?1"));
            QL_CHECK(statement.bind(1, *extent.blob_id));
            QL_CHECK(statement.run());
        }
        QL_CHECK(upload::forget_progress(connection_, upload_id));
        // The uploads row goes only while it is open, so a sealed upload keeps its row and
        // manifest. The number of deleted rows is not checked, so finding none is no error.
        for (const std::string_view sql : {"DELETE FROM upload_parts WHERE upload_id = ?1",
                                           "DELETE FROM uploads WHERE id = ?1 AND state = 'open'"}) {
            QL_TRY(auto statement, connection_.prepare(sql));
            QL_CHECK(statement.bind(1, upload_id));
            QL_CHECK(statement.run());
        }
        QL_CHECK(transaction.commit());
    }
    // Stands outside the block, so that the transaction and the deletion guard have both ended
    // before room is given back.
    QL_CHECK(give_back_room(connection_));
    return {};
}

Result<quenlatch_protocol::Bytes> Workspace::upload_bytes(std::string_view upload_id) {
    QL_TRY(const auto manifest, upload::sealed_manifest_on(connection_, upload_id));
    // An open upload and an unknown id get the same conflict here, since sealed_manifest_on does
    // not tell them apart.
    if (!manifest) return quenlatch_protocol::fail(ProtocolError::conflict("upload is not sealed"));
    local_blob::LocalBlobStore blobs(connection_, keys_);
    // Blobs are fetched by id through the callback, and the whole file is returned in memory.
    return quenlatch_crypto::envelope::open(*manifest, keys_, [&](std::string_view id) { return blobs.get(id); });
}

}  // namespace quenlatch_store::sqlite
