#pragma once

// An upload sealed as its parts arrive: each chunk of the file is sealed into
// its extent once the parts that hold it are in, in order, and the parts it
// used up keep only their index, length and digest. What the seal needs later
// is kept in two tables (the DEK wrapped, the codec, the extents so far); the
// whole file's keyed digest is fed in memory and, when the daemon started
// again in between, computed from the extents at the seal.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/zstd_codec.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::upload {

using quenlatch_crypto::envelope::Extent;
using quenlatch_crypto::keys::WorkspaceKeys;
using quenlatch_protocol::Result;

// The tables, each with IF NOT EXISTS: made with the schema and again, when
// missing, at every open.
extern const std::string_view kUploadProgressTablesStatement;

struct UploadShape {
    std::string_view workspace_id;
    std::string_view upload_id;
    std::string_view file_version;
    std::uint64_t length = 0;
};

struct SealProgress {
    std::string wrapped_dek;
    std::string codec;
    std::uint64_t extents = 0;         // chunks sealed, from the first
    std::uint64_t consumed_bytes = 0;  // the lengths of the parts used up
};
Result<std::optional<SealProgress>> seal_progress(sqlite::Connection& connection, std::string_view upload_id);

// The whole file's keyed digest while its chunks are sealed, by upload id.
struct DigestProgress {
    WorkspaceKeys::ContentIdStream stream;
    std::uint64_t fed = 0;
};
using Digests = std::map<std::string, DigestProgress, std::less<>>;

// Parts stored to wait for the rest of their chunk, kept as they came as
// well, so that sealing the chunk need not open them again. An entry serves
// only a stored part of the same keyed digest; a part not held here is
// opened from the database, so dropping entries costs only time.
class WaitingParts {
public:
    void keep(std::string_view upload_id, std::uint64_t index, std::string digest, sqlite::ByteView bytes);
    // The bytes of the part, when the ones held have the stored part's digest.
    const quenlatch_protocol::Bytes* find(std::string_view upload_id, std::uint64_t index,
                                          std::string_view digest) const;
    void forget(std::string_view upload_id, std::uint64_t index);
    void forget(std::string_view upload_id);

private:
    // A few chunks' worth: in-order uploads never hold more than one chunk each.
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
    struct Part {
        std::string digest;
        quenlatch_protocol::Bytes bytes;
    };
    std::map<std::string, std::map<std::uint64_t, Part>, std::less<>> parts_;
    std::size_t bytes_ = 0;
};

// The zstd frame of a chunk whose parts arrive in order, made part by part:
// a part that waits is stored as its piece of the frame, and the part that
// completes the chunk ends the frame, so that no byte is compressed twice.
// An entry serves only the next part of its chunk; dropping one costs only time.
class ChunkFrames {
public:
    // The piece of part `index` of chunk `chunk` (`chunk_length` bytes), when
    // the part starts the chunk or follows the parts its frame holds, and does
    // not complete it; none otherwise.
    std::optional<quenlatch_protocol::Bytes> add(std::string_view upload_id, std::uint64_t chunk,
                                                 std::uint64_t chunk_length, std::uint64_t index, bool starts_chunk,
                                                 sqlite::ByteView bytes);
    // The whole frame of chunk `chunk`, ended by part `index`, when the frame
    // holds every part before it; none otherwise. The bytes stay until the
    // upload's next part.
    std::optional<sqlite::ByteView> finish(std::string_view upload_id, std::uint64_t chunk, std::uint64_t index,
                                           sqlite::ByteView bytes);
    void forget(std::string_view upload_id);

private:
    // One frame's compressor state is a few MiB: a few uploads at a time.
    static constexpr std::size_t kMaxFrames = 4;
    // Kept from chunk to chunk of an upload, so that its buffers are made once.
    struct Frame {
        std::uint64_t chunk = 0;
        std::uint64_t next_part = 0;  // none when the frame ended or broke off
        std::uint64_t fed = 0;
        std::uint64_t length = 0;
        std::unique_ptr<quenlatch_crypto::envelope::ZstdFramePieces> pieces;
        quenlatch_protocol::Bytes bytes;
    };
    static constexpr std::uint64_t kNoPart = UINT64_MAX;
    // Room beyond the frame's bound that the last piece asks for as it ends the frame.
    static constexpr std::size_t kFrameSlack = std::size_t{1} << 17;
    std::map<std::string, Frame, std::less<>> frames_;
};

// What the daemon holds of its open uploads between their parts.
struct UploadMemory {
    Digests digests;
    WaitingParts waiting;
    ChunkFrames frames;
};

// Drops an upload's frame unless the call that may have fed it committed:
// a frame must hold only stored parts.
class FrameKeeper {
public:
    FrameKeeper(ChunkFrames& frames, std::string_view upload_id) : frames_(frames), upload_id_(upload_id) {}
    ~FrameKeeper() {
        if (!committed_) frames_.forget(upload_id_);
    }
    FrameKeeper(const FrameKeeper&) = delete;
    FrameKeeper& operator=(const FrameKeeper&) = delete;
    void committed() { committed_ = true; }

private:
    ChunkFrames& frames_;
    std::string_view upload_id_;
    bool committed_ = false;
};

// A part in hand, not stored yet.
struct ArrivingPart {
    std::uint32_t index = 0;
    sqlite::ByteView bytes;
};

// Inside the caller's transaction: seals every next chunk whose bytes are all
// in (the arriving part's included). Answers whether the arriving part was
// used up, so that only its length and digest need storing. Parts that break
// the upload's rules stop the sealing; the seal reports them.
Result<bool> seal_ready_chunks(sqlite::Connection& connection, const WorkspaceKeys& keys, const UploadShape& shape,
                               std::optional<ArrivingPart> arriving, UploadMemory& memory);

// The stored form of an arriving part that waits for the rest of its chunk:
// its piece of the chunk's frame when the frame can take it, else the part
// on its own.
Result<std::string> seal_waiting_part(sqlite::Connection& connection, const WorkspaceKeys& keys,
                                      const UploadShape& shape, const ArrivingPart& arriving, UploadMemory& memory);

struct SealedExtents {
    std::vector<Extent> extents;
    std::uint64_t compressed_total = 0;  // the chunks' frames together
};
Result<SealedExtents> sealed_extents(sqlite::Connection& connection, std::string_view upload_id);

// Drops the progress rows of a sealed upload.
Result<void> forget_progress(sqlite::Connection& connection, std::string_view upload_id);

}  // namespace quenlatch_store::upload
