#include "crypto/zstd_stream.hpp"

#include <zstd.h>

#include "crypto/secure.hpp"

namespace quenlatch_crypto {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// What the payloads hold: mostly random identifiers and keys, each repeated in
// several tables, often megabytes apart (a manifest in its file version and
// again in its upload). The fast strategy with a larger hash table codes them
// tighter than the envelope's level 3 does, and a 16 MiB window reaches the
// far repeats. (Long-distance matching gained nothing stable on top; a window
// past 32 MiB is mapped afresh for every compressor and costs more time.)
constexpr int kLevel = 1;
constexpr int kHashLog = 19;
constexpr int kWindowLog = 24;

}  // namespace

ZstdStreamCompressor::ZstdStreamCompressor() : ctx_(ZSTD_createCCtx()) {
    if (ctx_ == nullptr) fatal("out of memory for a zstd compressor");
    ZSTD_CCtx_setParameter(ctx_, ZSTD_c_compressionLevel, kLevel);
    ZSTD_CCtx_setParameter(ctx_, ZSTD_c_hashLog, kHashLog);
    ZSTD_CCtx_setParameter(ctx_, ZSTD_c_windowLog, kWindowLog);
}

ZstdStreamCompressor::~ZstdStreamCompressor() { ZSTD_freeCCtx(ctx_); }

Result<void> ZstdStreamCompressor::write(ByteView in, std::string& out) { return run(in, false, out); }

Result<void> ZstdStreamCompressor::finish(std::string& out) { return run({}, true, out); }

Result<void> ZstdStreamCompressor::run(ByteView in, bool end, std::string& out) {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    for (;;) {
        const std::size_t base = out.size(), room = ZSTD_CStreamOutSize();
        out.resize(base + room);
        ZSTD_outBuffer output{out.data() + base, room, 0};
        const std::size_t left = ZSTD_compressStream2(ctx_, &output, &input, end ? ZSTD_e_end : ZSTD_e_continue);
        out.resize(base + output.pos);
        if (ZSTD_isError(left))
            return fail(ProtocolError::internal(std::string("zstd compression failed: ") + ZSTD_getErrorName(left)));
        if (end ? left == 0 : input.pos == input.size) return {};
    }
}

ZstdStreamDecompressor::ZstdStreamDecompressor(Sink sink)
    : ctx_(ZSTD_createDCtx()), sink_(std::move(sink)), buffer_(ZSTD_DStreamOutSize()) {}

ZstdStreamDecompressor::~ZstdStreamDecompressor() {
    wipe(buffer_);
    ZSTD_freeDCtx(ctx_);
}

Result<void> ZstdStreamDecompressor::write(ByteView in) {
    if (ctx_ == nullptr) return fail(ProtocolError::integrity("zstd decoder init failed: out of memory"));
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{buffer_.data(), buffer_.size(), 0};
    // A full output buffer may leave more inside the decoder.
    while (input.pos < input.size || output.pos == output.size) {
        output.pos = 0;
        const std::size_t hint = ZSTD_decompressStream(ctx_, &output, &input);
        if (ZSTD_isError(hint))
            return fail(ProtocolError::integrity(std::string("zstd decompression failed: ") + ZSTD_getErrorName(hint)));
        frame_open_ = hint != 0;
        if (output.pos > 0) QL_CHECK(sink_(ByteView(buffer_.data(), output.pos)));
    }
    return {};
}

Result<void> ZstdStreamDecompressor::finish() {
    if (frame_open_) return fail(ProtocolError::integrity("zstd decompression failed: incomplete frame"));
    return {};
}

}  // namespace quenlatch_crypto
