#include "zstd_codec.hpp"

#include <algorithm>

#include <zstd.h>

#include "crypto/secure.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr std::uint64_t kFirstReservation = 4'194'304;

}  // namespace

ZstdCompressor::ZstdCompressor() : ctx_(ZSTD_createCCtx()) {
    if (ctx_ == nullptr) fatal("out of memory for a zstd compressor");
}

ZstdCompressor::~ZstdCompressor() { ZSTD_freeCCtx(ctx_); }

std::size_t ZstdCompressor::bound(std::size_t size) { return ZSTD_compressBound(size); }

Result<std::size_t> ZstdCompressor::compress(ByteView in, std::uint8_t* out) {
    const std::size_t written = ZSTD_compressCCtx(ctx_, out, bound(in.size()), in.data(), in.size(), kZstdLevel);
    if (ZSTD_isError(written))
        return fail(ProtocolError::internal(std::string("zstd compression failed: ") + ZSTD_getErrorName(written)));
    return written;
}

ZstdDecompressor::ZstdDecompressor() : ctx_(ZSTD_createDCtx()) {}

ZstdDecompressor::~ZstdDecompressor() { ZSTD_freeDCtx(ctx_); }

Result<void> ZstdDecompressor::decompress_into(ByteView compressed, std::uint64_t expected, Bytes& out) {
    if (ctx_ == nullptr) return fail(ProtocolError::integrity("zstd decoder init failed: out of memory"));
    if (const std::size_t reset = ZSTD_DCtx_reset(ctx_, ZSTD_reset_session_only); ZSTD_isError(reset))
        return fail(ProtocolError::integrity(std::string("zstd decoder init failed: ") + ZSTD_getErrorName(reset)));
    if (expected == UINT64_MAX) return fail(ProtocolError::integrity("extent logical_length overflow"));

    const std::size_t base = out.size();
    const std::uint64_t limit = expected + 1;  // one byte more than declared proves a mismatch
    std::uint64_t window = std::max<std::uint64_t>(1, std::min(expected, kFirstReservation));
    ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
    std::size_t produced = 0;
    for (;;) {
        if (produced == window) {
            if (window == limit) break;
            window = std::min(limit, window * 2);
        }
        out.resize(base + window);
        ZSTD_outBuffer output{out.data() + base, window, produced};
        const std::size_t status = ZSTD_decompressStream(ctx_, &output, &input);
        if (ZSTD_isError(status))
            return fail(
                ProtocolError::integrity(std::string("zstd decompression failed: ") + ZSTD_getErrorName(status)));
        produced = output.pos;
        const bool input_used = input.pos == input.size;
        if (status == 0 && input_used) break;  // the last frame ended with the input
        if (input_used && produced < window)
            return fail(ProtocolError::integrity("zstd decompression failed: incomplete frame"));
    }
    out.resize(base + produced);
    if (produced != expected)
        return fail(ProtocolError::integrity("decompressed extent length mismatch: expected " +
                                             std::to_string(expected) + ", got " + std::to_string(produced)));
    return {};
}

Result<Bytes> decompress_zstd_bounded(ByteView compressed, std::uint64_t expected) {
    Bytes out;
    ZstdDecompressor decompressor;
    QL_CHECK(decompressor.decompress_into(compressed, expected, out));
    return out;
}

}  // namespace quenlatch_crypto::envelope
