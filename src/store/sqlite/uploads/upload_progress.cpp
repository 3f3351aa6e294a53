/*
 * Seals an upload chunk by chunk while its parts still arrive. seal_ready_chunks goes on from the
 * count in upload_seals, gathers each next chunk from the part in hand and the stored ones,
 * empties the parts it used up, stores the extent and at the end writes the new count. A part that
 * has to wait gets its stored form from seal_waiting_part, as a piece of the chunk's zstd frame
 * where possible. The rows carry the state from call to call; UploadMemory only spares opening,
 * compressing and hashing the same bytes again. sealed_extents and forget_progress read the result
 * back and drop it.
 */
#include "store/sqlite/uploads/upload_progress.hpp"

#include <algorithm>

#include "crypto/envelope/extent_sealer.hpp"
#include "crypto/sealed.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/uploads/uploads.hpp"

namespace quenlatch_store::upload {

using quenlatch_crypto::envelope::ExtentSealer;
using quenlatch_protocol::Bytes;
using sqlite::ByteView;
using sqlite::Connection;

// upload_seals has one row for an upload and upload_extents one for each sealed chunk. The two
// move together: a count of 3 in `extents` goes with the extent rows 0, 1 and 2.
const std::string_view kUploadProgressTablesStatement = R"sql(
CREATE TABLE IF NOT EXISTS upload_seals (
    upload_id TEXT PRIMARY KEY,
    wrapped_dek TEXT NOT NULL,
    codec TEXT NOT NULL,
    extents INTEGER NOT NULL,
    consumed_bytes INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS upload_extents (
    upload_id TEXT NOT NULL,
    extent_index INTEGER NOT NULL,
    extent TEXT NOT NULL,
    compressed_size INTEGER NOT NULL,
    PRIMARY KEY(upload_id, extent_index)
);
)sql";

// None means that no chunk of this upload was sealed yet, which makes seal_ready_chunks begin a
// new sealer instead of resuming one.
Result<std::optional<SealProgress>> seal_progress(Connection& connection, std::string_view upload_id) {
    QL_TRY(auto statement, connection.prepare("SELECT wrapped_dek, codec, extents, consumed_bytes FROM upload_seals "
                                              "WHERE upload_id = ?1"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<SealProgress>();
    SealProgress progress;
    QL_TRY(const std::string_view wrapped, statement.text(0));
    QL_TRY(const std::string_view codec, statement.text(1));
    QL_TRY(const std::int64_t extents, statement.integer(2));
    QL_TRY(const std::int64_t consumed, statement.integer(3));
    progress.wrapped_dek = std::string(wrapped);
    progress.codec = std::string(codec);
    // A negative count is taken as 0, since the cast alone would turn -1 into a huge chunk index.
    progress.extents = static_cast<std::uint64_t>(std::max<std::int64_t>(extents, 0));
    progress.consumed_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(consumed, 0));
    return std::optional<SealProgress>(std::move(progress));
}

namespace {

// A stored part as the caller finds it: missing, held in memory with the
// stored digest and length, or only in its row. A part is used up only with
// the last chunk it reaches, and the caller gathers a chunk not sealed yet,
// so a held part's row still holds its bytes.
struct FoundPart {
    bool stored = false;
    // Points into WaitingParts, so it holds only until that entry is forgotten or the parts are
    // cleared.
    const Bytes* held = nullptr;
};
Result<FoundPart> find_part(Connection& connection, const WaitingParts& waiting, std::string_view upload_id,
                            std::uint64_t index) {
    QL_TRY(auto statement, connection.prepare("SELECT keyed_digest, length FROM upload_parts "
                                              "WHERE upload_id = ?1 AND part_index = ?2"));
    QL_CHECK(statement.bind_all(upload_id, index));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return FoundPart{};
    QL_TRY(const std::string_view digest, statement.text(0));
    QL_TRY(const std::int64_t length, statement.integer(1));
    const Bytes* held = waiting.find(upload_id, index, digest);
    // The digest matched already; a length that differs from the row's still sends the caller back
    // to the row.
    if (held != nullptr && static_cast<std::int64_t>(held->size()) != length) held = nullptr;
    return FoundPart{true, held};
}

// The plaintext of a stored part that was not used up yet, opened from its
// row; none when it is missing, used up or does not open to its length.
Result<std::optional<Bytes>> opened_part(Connection& connection, PartOpener& opener, std::string_view upload_id,
                                         std::uint64_t index, bool starts_chunk) {
    QL_TRY(auto statement, connection.prepare("SELECT sealed, length FROM upload_parts "
                                              "WHERE upload_id = ?1 AND part_index = ?2"));
    QL_CHECK(statement.bind_all(upload_id, index));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<Bytes>();
    QL_TRY(const ByteView sealed, statement.bytes(0));
    QL_TRY(const std::int64_t length, statement.integer(1));
    // An empty `sealed` is the mark seal_ready_chunks leaves on a used-up part. The negative
    // length is turned away before the cast below.
    if (sealed.empty() || length < 0) return std::optional<Bytes>();
    auto bytes = opener.open(sealed, static_cast<std::uint64_t>(length), starts_chunk);
    // A part that does not open counts as not there: the chunk stays unsealed, but the call that
    // stores the arriving part does not fail.
    if (!bytes || static_cast<std::int64_t>(bytes->size()) != length) return std::optional<Bytes>();
    return std::optional<Bytes>(std::move(*bytes));
}

// Part 0 sets the part size for the whole upload, and every other part's offset is its index times
// this length. It can still be read after part 0 was used up, because only the `sealed` column is
// emptied.
Result<std::optional<std::uint64_t>> first_part_length(Connection& connection, std::string_view upload_id) {
    QL_TRY(auto statement, connection.prepare("SELECT length FROM upload_parts WHERE upload_id = ?1 AND part_index = 0"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<std::uint64_t>();
    QL_TRY(const std::int64_t length, statement.integer(0));
    if (length < 1) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(length));
}

// One chunk's bytes gathered from the parts that hold it.
struct GatheredChunk {
    Bytes bytes;
    std::uint64_t used_parts_end = 0;  // one past the last part used up (parts from `first` on)
    // Counts the full length of each part used up, also the bytes that went into an earlier chunk,
    // so that over all chunks every part is counted once.
    std::uint64_t used_bytes = 0;
    bool arriving_used = false;
};

// Answers none, not an error, when a part is missing, used up, unreadable or of the wrong size.
// With chunks of 4 bytes, parts of 3 and a file of 10, chunk 1 is the range 4 to 8 and needs parts
// 1 (3 to 6) and 2 (6 to 9).
Result<std::optional<GatheredChunk>> gather_chunk(Connection& connection, const WorkspaceKeys& keys,
                                                  const WaitingParts& waiting, const UploadShape& shape, std::uint64_t part_size,
                                                  std::uint64_t start, std::uint64_t end,
                                                  const std::optional<ArrivingPart>& arriving) {
    GatheredChunk chunk;
    chunk.bytes.reserve(end - start);
    // `end` is exclusive, hence the - 1: a chunk that ends at 6 with parts of 3 has part 1 as its
    // last, not part 2. The caller must give a `part_size` above 0 and `end` above `start`.
    const std::uint64_t first = start / part_size, last = (end - 1) / part_size;
    chunk.used_parts_end = first;
    // The parts held in memory serve when every stored one is held; else all
    // are opened from their rows, in order: a part stored as a piece of the
    // chunk's frame opens only after the parts before it.
    std::vector<const Bytes*> held;
    bool all_held = true;
    for (std::uint64_t index = first; index <= last; ++index) {
        if (arriving && arriving->index == index) {
            // The empty slot keeps `held` aligned with `index - first`, and the part in hand does
            // not count against `all_held`.
            held.push_back(nullptr);
            continue;
        }
        QL_TRY(const FoundPart part, find_part(connection, waiting, shape.upload_id, index));
        if (!part.stored) return std::optional<GatheredChunk>();
        all_held = all_held && part.held != nullptr;
        held.push_back(part.held);
    }
    std::optional<PartOpener> opener;
    // One opener serves the whole chunk, since opening a later piece depends on the pieces it
    // opened before.
    if (!all_held) opener.emplace(keys);
    for (std::uint64_t index = first; index <= last; ++index) {
        std::optional<Bytes> opened;
        ByteView bytes;
        const bool is_arriving = arriving && arriving->index == index;
        if (is_arriving) {
            bytes = arriving->bytes;
        } else if (all_held) {
            bytes = *held[index - first];
        } else {
            QL_TRY(opened, opened_part(connection, *opener, shape.upload_id, index, index * part_size == start));
            if (!opened) return std::optional<GatheredChunk>();
            bytes = *opened;
        }
        // The arriving part passes the same size check as the stored ones, so a part that breaks
        // the layout stops the sealing here.
        const std::uint64_t part_start = index * part_size, part_end = part_start + bytes.size();
        // Only the part that ends the file may be shorter, and none reaches past it.
        if ((bytes.size() != part_size && part_end != shape.length) || part_end > shape.length)
            return std::optional<GatheredChunk>();
        // Cuts the part down to the chunk, in offsets within the part. For the chunk from 4 to 8,
        // part 1 (3 to 6) gives its bytes 1 to 3 and part 2 (6 to 9) its bytes 0 to 2.
        const std::uint64_t from = std::max(start, part_start) - part_start;
        const std::uint64_t to = std::min(end, part_end) - part_start;
        chunk.bytes.insert(chunk.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes.begin() + static_cast<std::ptrdiff_t>(to));
        // A part is used up only when no later chunk needs its tail. In the chunk from 4 to 8,
        // part 1 ends at 6 and is used up; part 2 ends at 9 and keeps its bytes for the next
        // chunk.
        if (part_end <= end) {
            chunk.used_parts_end = index + 1;
            chunk.used_bytes += bytes.size();
            chunk.arriving_used = chunk.arriving_used || is_arriving;
        }
    }
    if (chunk.bytes.size() != end - start) return std::optional<GatheredChunk>();
    return std::optional<GatheredChunk>(std::move(chunk));
}

// The insert has no conflict clause, so storing the same extent index twice for an upload fails
// instead of replacing the first extent.
Result<void> store_extent(Connection& connection, std::string_view upload_id, ExtentSealer::Sealed& sealed,
                          const WorkspaceKeys& keys) {
    local_blob::LocalBlobStore blobs(connection, keys);
    for (const auto& blob : sealed.blobs) QL_CHECK(blobs.put(blob.blob_id, blob.sealed));
    QL_TRY(auto statement, connection.prepare("INSERT INTO upload_extents(upload_id, extent_index, extent, "
                                              "compressed_size) VALUES(?1, ?2, ?3, ?4)"));
    QL_CHECK(statement.bind_all(upload_id, sealed.extent.index, sqlite::json(sealed.extent), sealed.compressed_size));
    return statement.run();
}

// The in-memory digest follows only an unbroken run of chunks from the first.
void feed_digest(Digests& digests, const WorkspaceKeys& keys, std::string_view upload_id, std::uint64_t start,
                 ByteView chunk) {
    auto found = digests.find(upload_id);
    // The first chunk starts the digest afresh, so bytes fed by an earlier attempt at this upload
    // do not stay in it.
    if (start == 0) {
        if (found != digests.end()) digests.erase(found);
        found = digests.emplace(std::string(upload_id), DigestProgress{keys.content_id_stream(), 0}).first;
    }
    if (found == digests.end()) return;
    // A gap or a repeat ends the run. If chunks up to 12 were fed but the call rolled back, the
    // chunk that starts at 8 comes again, 8 differs from 12, and the entry is dropped rather than
    // fed twice.
    if (found->second.fed != start) {
        digests.erase(found);
        return;
    }
    found->second.stream.update(chunk);
    found->second.fed += chunk.size();
}

}  // namespace

// An arriving part may complete several chunks, or none. An error can leave emptied parts and new
// extents without the matching count, so the caller must roll its transaction back on failure.
Result<bool> seal_ready_chunks(Connection& connection, const WorkspaceKeys& keys, const UploadShape& shape,
                               std::optional<ArrivingPart> arriving, UploadMemory& memory) {
    if (shape.length == 0) return false;
    QL_TRY(const auto progress, seal_progress(connection, shape.upload_id));
    const std::uint64_t chunk_size = quenlatch_crypto::envelope::chunk_size_for(shape.length);
    // Rounds up, so that a short tail gets a chunk of its own: 10 bytes in chunks of 4 make 3
    // chunks, the last of 2 bytes.
    const std::uint64_t chunks = (shape.length + chunk_size - 1) / chunk_size;
    // Chunks are sealed without gaps from 0, so the number sealed is also the index of the next
    // one.
    std::uint64_t next = progress ? progress->extents : 0;
    if (next >= chunks) return false;
    std::optional<std::uint64_t> part_size;
    if (arriving && arriving->index == 0) {
        // Part 0 has no row yet while it is the one in hand, so its size comes from its bytes.
        part_size = arriving->bytes.size();
    } else {
        QL_TRY(part_size, first_part_length(connection, shape.upload_id));
    }
    // Without part 0 no offset is known, and a size of 0 would be a division by zero in
    // gather_chunk.
    if (!part_size || *part_size == 0) return false;

    // Made only when a first chunk is complete, so a call that seals nothing needs neither a new
    // nor a resumed sealer.
    std::optional<ExtentSealer> sealer;
    std::uint64_t consumed_bytes = progress ? progress->consumed_bytes : 0;
    bool arriving_used = false;
    const std::uint64_t first_next = next;
    for (; next < chunks; ++next) {
        const std::uint64_t start = next * chunk_size, end = std::min(start + chunk_size, shape.length);
        QL_TRY(auto gathered, gather_chunk(connection, keys, memory.waiting, shape, *part_size, start, end, arriving));
        // The chunk still waits for a part. Later chunks are not tried even if their parts are in,
        // because the count can only describe an unbroken run.
        if (!gathered) break;
        // The used parts give their pages back before the extent takes new
        // ones; one row per statement, which needs no statement journal (a
        // statement over several rows would copy their pages to a temporary file).
        for (std::uint64_t index = start / *part_size; index < gathered->used_parts_end; ++index) {
            // The row keeps its length and digest. For the arriving part, not stored yet, the
            // update finds no row, which is no error.
            QL_TRY(auto statement, connection.prepare("UPDATE upload_parts SET sealed = '' WHERE upload_id = ?1 "
                                                      "AND part_index = ?2"));
            QL_CHECK(statement.bind_all(shape.upload_id, index));
            QL_CHECK(statement.run());
            // Safe only after the gathering, which copied the held bytes into the chunk.
            memory.waiting.forget(shape.upload_id, index);
        }
        consumed_bytes += gathered->used_bytes;
        arriving_used = arriving_used || gathered->arriving_used;
        // A resumed sealer gets the wrapped DEK and codec from the first call, so all extents of
        // the upload share them.
        if (!sealer) {
            auto made = progress ? ExtentSealer::resume(std::string(shape.workspace_id),
                                                        std::string(shape.file_version), shape.length,
                                                        progress->wrapped_dek, progress->codec, keys)
                                 : ExtentSealer::begin(std::string(shape.workspace_id),
                                                       std::string(shape.file_version), shape.length, keys);
            if (!made) return quenlatch_protocol::fail(std::move(made).error());
            sealer.emplace(std::move(*made));
        }
        // The part that completes the chunk may end the frame its parts began.
        std::optional<ByteView> frame;
        // Asked only when the arriving part ends exactly at the chunk's end. The frame is a view
        // into `memory.frames` and is used at once by the seal below.
        if (arriving && arriving->index * *part_size + arriving->bytes.size() == end)
            frame = memory.frames.finish(shape.upload_id, next, arriving->index, arriving->bytes);
        QL_TRY(auto sealed, sealer->seal(next, gathered->bytes, frame));
        QL_CHECK(store_extent(connection, shape.upload_id, sealed, keys));
        feed_digest(memory.digests, keys, shape.upload_id, start, gathered->bytes);
    }
    // Nothing was sealed, so there is no sealer to read from below, and `arriving_used` is still
    // false.
    if (next == first_next) return arriving_used;
    // On conflict only the two counters change; the wrapped DEK and codec stay as the first call
    // wrote them.
    QL_TRY(auto statement, connection.prepare("INSERT INTO upload_seals(upload_id, wrapped_dek, codec, extents, "
                                              "consumed_bytes) VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(upload_id) "
                                              "DO UPDATE SET extents = ?4, consumed_bytes = ?5"));
    QL_CHECK(statement.bind_all(shape.upload_id, sealer->wrapped_dek(), sealer->codec(), next, consumed_bytes));
    QL_CHECK(statement.run());
    return arriving_used;
}

// Relies on the same part size as seal_ready_chunks. A part of another length, such as the file's
// short last one, is stored on its own.
Result<std::string> seal_waiting_part(Connection& connection, const WorkspaceKeys& keys, const UploadShape& shape,
                                      const ArrivingPart& arriving, UploadMemory& memory) {
    std::optional<std::uint64_t> part_size;
    if (arriving.index == 0) {
        part_size = arriving.bytes.size();
    } else {
        QL_TRY(part_size, first_part_length(connection, shape.upload_id));
    }
    const std::uint64_t chunk_size = quenlatch_crypto::envelope::chunk_size_for(shape.length);
    // Only parts that tile their chunks make pieces: each then lies in one chunk.
    if (part_size && arriving.bytes.size() == *part_size && chunk_size % *part_size == 0) {
        // With chunks of 8, parts of 4 and a file of 22, part 4 starts at 16 in chunk 2, whose
        // length is min(8, 22 - 16) = 6. Parts of 3 would not get here, since 8 % 3 is not 0.
        const std::uint64_t start = arriving.index * *part_size, chunk = start / chunk_size;
        // Keeps the subtraction below from wrapping: the chunk starts at or before `start`, which
        // lies inside the file.
        if (start < shape.length) {
            const std::uint64_t chunk_length = std::min(chunk_size, shape.length - chunk * chunk_size);
            auto piece = memory.frames.add(shape.upload_id, chunk, chunk_length, arriving.index,
                                           start % chunk_size == 0, arriving.bytes);
            if (piece) return seal_stored_piece(*piece, keys);
        }
    }
    return seal_stored_part(arriving.bytes, keys);
}

// The part that starts a chunk resets the upload's frame whatever state it was in; any other part
// must be exactly the next one.
std::optional<Bytes> ChunkFrames::add(std::string_view upload_id, std::uint64_t chunk, std::uint64_t chunk_length,
                                      std::uint64_t index, bool starts_chunk, ByteView bytes) {
    auto found = frames_.find(upload_id);
    if (starts_chunk) {
        if (found == frames_.end()) {
            // At the limit all frames go, also those of other uploads, whose next parts are then
            // stored on their own until a new chunk starts.
            if (frames_.size() >= kMaxFrames) frames_.clear();
            found = frames_.emplace(std::string(upload_id), Frame{}).first;
        }
        Frame& frame = found->second;
        if (frame.pieces) {
            frame.pieces->restart(chunk_length);
        } else {
            frame.pieces = std::make_unique<quenlatch_crypto::envelope::ZstdFramePieces>(chunk_length);
        }
        frame.bytes.clear();
        frame.bytes.reserve(quenlatch_crypto::envelope::ZstdCompressor::bound(chunk_length) + kFrameSlack);
        frame.chunk = chunk;
        // Lets the starting part pass the same check below as the parts that follow it.
        frame.next_part = index;
        frame.fed = 0;
        frame.length = chunk_length;
    }
    if (found == frames_.end()) return std::nullopt;
    Frame& frame = found->second;
    // The >= leaves the completing part to `finish`. With a chunk of 8 and parts of 4, the first
    // gives 0 + 4 < 8 and a piece, the second 4 + 4 >= 8 and none. A refused part breaks the frame
    // off until a chunk starts again.
    if (frame.chunk != chunk || frame.next_part != index || frame.fed + bytes.size() >= frame.length) {
        frame.next_part = kNoPart;
        return std::nullopt;
    }
    Bytes piece;
    if (!frame.pieces->add(bytes, false, piece)) {
        frame.next_part = kNoPart;
        return std::nullopt;
    }
    // The piece is kept here as well as returned, since `finish` has to answer the whole frame and
    // not just its end.
    frame.bytes.insert(frame.bytes.end(), piece.begin(), piece.end());
    frame.fed += bytes.size();
    ++frame.next_part;
    return piece;
}

std::optional<ByteView> ChunkFrames::finish(std::string_view upload_id, std::uint64_t chunk, std::uint64_t index,
                                            ByteView bytes) {
    const auto found = frames_.find(upload_id);
    if (found == frames_.end()) return std::nullopt;
    Frame& frame = found->second;
    // The lengths must add up exactly, so a frame is never ended short of its chunk or beyond it.
    const bool follows = frame.chunk == chunk && frame.next_part == index && frame.fed + bytes.size() == frame.length;
    // Set before the outcome is known: ended, failed or not matching, this frame can take no
    // further part.
    frame.next_part = kNoPart;
    if (!follows || !frame.pieces->add(bytes, true, frame.bytes)) return std::nullopt;
    return ByteView(frame.bytes);
}

void ChunkFrames::forget(std::string_view upload_id) {
    const auto found = frames_.find(upload_id);
    if (found != frames_.end()) frames_.erase(found);
}

// Call it with the digest that goes into the part's row, since `find` compares the two.
void WaitingParts::keep(std::string_view upload_id, std::uint64_t index, std::string digest, ByteView bytes) {
    // Drops the parts of all uploads, not just this one's: with 14 MiB held, a part of 4 MiB would
    // pass 16, so only the new part remains. A single part above the limit is still kept, alone.
    if (bytes_ + bytes.size() > kMaxBytes) {
        parts_.clear();
        bytes_ = 0;
    }
    // Has to come first: emplace would leave an older entry in place while its size was counted
    // again. It may also erase the upload's map, so the lookup follows it.
    forget(upload_id, index);
    auto upload = parts_.find(upload_id);
    if (upload == parts_.end()) upload = parts_.emplace(std::string(upload_id), std::map<std::uint64_t, Part>()).first;
    upload->second.emplace(index, Part{std::move(digest), Bytes(bytes.begin(), bytes.end())});
    bytes_ += bytes.size();
}

const Bytes* WaitingParts::find(std::string_view upload_id, std::uint64_t index, std::string_view digest) const {
    const auto upload = parts_.find(upload_id);
    if (upload == parts_.end()) return nullptr;
    const auto part = upload->second.find(index);
    if (part == upload->second.end() || part->second.digest != digest) return nullptr;
    return &part->second.bytes;
}

// Takes the size off `bytes_` before the entry goes; the total must stay the sum of the held
// parts, or the limit in `keep` drifts.
void WaitingParts::forget(std::string_view upload_id, std::uint64_t index) {
    const auto upload = parts_.find(upload_id);
    if (upload == parts_.end()) return;
    const auto part = upload->second.find(index);
    if (part == upload->second.end()) return;
    bytes_ -= part->second.bytes.size();
    upload->second.erase(part);
    if (upload->second.empty()) parts_.erase(upload);
}

void WaitingParts::forget(std::string_view upload_id) {
    const auto upload = parts_.find(upload_id);
    if (upload == parts_.end()) return;
    for (const auto& [index, part] : upload->second) bytes_ -= part.bytes.size();
    parts_.erase(upload);
}

// The index order puts the extents in file order. An upload without extent rows gives an empty
// list and a total of 0.
Result<SealedExtents> sealed_extents(Connection& connection, std::string_view upload_id) {
    QL_TRY(auto statement, connection.prepare("SELECT extent, compressed_size FROM upload_extents "
                                              "WHERE upload_id = ?1 ORDER BY extent_index"));
    QL_CHECK(statement.bind(1, upload_id));
    SealedExtents sealed;
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const std::string_view text, statement.text(0));
        QL_TRY(const std::int64_t compressed, statement.integer(1));
        QL_TRY(Extent extent, sqlite::from_json<Extent>(text));
        sealed.extents.push_back(std::move(extent));
        sealed.compressed_total += static_cast<std::uint64_t>(std::max<std::int64_t>(compressed, 0));
    }
    return sealed;
}

// Both deletes belong in one transaction. If only the upload_seals row went, sealing would begin
// again at chunk 0 and collide with the extent rows left behind. Deleting no rows counts as
// success.
Result<void> forget_progress(Connection& connection, std::string_view upload_id) {
    QL_TRY(auto statement, connection.prepare("DELETE FROM upload_seals WHERE upload_id = ?1"));
    QL_CHECK(statement.bind(1, upload_id));
    QL_CHECK(statement.run());
    QL_TRY(auto extents, connection.prepare("DELETE FROM upload_extents WHERE upload_id = ?1"));
    QL_CHECK(extents.bind(1, upload_id));
    return extents.run();
}

}  // namespace quenlatch_store::upload
