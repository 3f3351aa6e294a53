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
