#pragma once

// zstd for extents: single-shot frames at level 3, and decompression that
// never produces more than one byte beyond the length the manifest declares.

#include <cstdint>
#include <memory>

#include "crypto/primitives.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::Bytes;
using quenlatch_protocol::Result;

inline constexpr int kZstdLevel = 3;

class ZstdCompressor {
public:
    ZstdCompressor();
    ~ZstdCompressor();
    ZstdCompressor(const ZstdCompressor&) = delete;
    ZstdCompressor& operator=(const ZstdCompressor&) = delete;

    // The most one frame of `size` input bytes can take.
    static std::size_t bound(std::size_t size);
    // One frame into `out` (at least bound(in.size()) bytes); answers its length.
    Result<std::size_t> compress(ByteView in, std::uint8_t* out);

private:
    ZSTD_CCtx_s* ctx_;
};

// One level-3 frame of `frame_length` input bytes made piece by piece, as
// its input arrives: every piece but the last ends at a flush, so the pieces
// so far decode to the input so far; the piece of the last input ends the
// frame. Together the pieces are one frame like compress() makes.
class ZstdFramePieces {
public:
    explicit ZstdFramePieces(std::uint64_t frame_length);
    ~ZstdFramePieces();
    ZstdFramePieces(const ZstdFramePieces&) = delete;
    ZstdFramePieces& operator=(const ZstdFramePieces&) = delete;

    // Appends to `out` the piece of `in`; `last` ends the frame.
    Result<void> add(ByteView in, bool last, Bytes& out);
    // Starts another frame, keeping the compressor's memory.
    void restart(std::uint64_t frame_length);

private:
    ZSTD_CCtx_s* ctx_;
    // The frame's input so far, in one buffer that never moves: the
    // compressor reads its window there instead of copying it.
    Bytes input_;
    std::size_t consumed_ = 0;
};

// Decodes the pieces of one frame in order, each to its own input length.
class ZstdPieceReader {
public:
    ZstdPieceReader();
    ~ZstdPieceReader();
    ZstdPieceReader(const ZstdPieceReader&) = delete;
    ZstdPieceReader& operator=(const ZstdPieceReader&) = delete;

    // Starts a new frame.
    void restart();
    // Exactly `expected` bytes from the next piece, or an Integrity error
    // (the reader must then restart).
    Result<Bytes> next(ByteView piece, std::uint64_t expected);

private:
    ZSTD_DCtx_s* ctx_;
};

class ZstdDecompressor {
public:
    ZstdDecompressor();
    ~ZstdDecompressor();
    ZstdDecompressor(const ZstdDecompressor&) = delete;
    ZstdDecompressor& operator=(const ZstdDecompressor&) = delete;

    // Appends exactly `expected` decompressed bytes to `out`, or fails (what
    // was appended is then garbage). `out` grows to at most expected + 1 more bytes.
    Result<void> decompress_into(ByteView compressed, std::uint64_t expected, Bytes& out);

private:
    ZSTD_DCtx_s* ctx_;
};

// Exactly `expected` bytes, or an Integrity error.
Result<Bytes> decompress_zstd_bounded(ByteView compressed, std::uint64_t expected);

}  // namespace quenlatch_crypto::envelope
