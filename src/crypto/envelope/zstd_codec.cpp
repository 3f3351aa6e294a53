/*
 * Turns extents into zstd frames and back, through contexts that each object owns from
 * construction to destruction. One compressor makes a whole frame in a single call; the other
 * builds a frame out of one growing input buffer, and the piece reader decodes its pieces in the
 * same order, carrying decoder state from one to the next. Both ways of decoding take the length
 * the caller expects, leave room for one byte more, and report any other length as an integrity
 * error.
 */
#include "zstd_codec.hpp"

#include <algorithm>

#define ZSTD_STATIC_LINKING_ONLY  // the stable input buffer
#include <zstd.h>

#include "crypto/secure.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// A declared length is unproven until the data is decoded, so it reserves at most this much up
// front; further room is given only once real output has filled it.
constexpr std::uint64_t kFirstReservation = 4'194'304;

}  // namespace

ZstdCompressor::ZstdCompressor() : ctx_(ZSTD_createCCtx()) {
    if (ctx_ == nullptr) fatal("out of memory for a zstd compressor");
}

ZstdCompressor::~ZstdCompressor() { ZSTD_freeCCtx(ctx_); }

std::size_t ZstdCompressor::bound(std::size_t size) { return ZSTD_compressBound(size); }

Result<std::size_t> ZstdCompressor::compress(ByteView in, std::uint8_t* out) {
    // The capacity passed is computed, not measured: `out` must really hold bound(in.size())
    // bytes.
    const std::size_t written = ZSTD_compressCCtx(ctx_, out, bound(in.size()), in.data(), in.size(), kZstdLevel);
    if (ZSTD_isError(written))
        return fail(ProtocolError::internal(std::string("zstd compression failed: ") + ZSTD_getErrorName(written)));
    return written;
}

ZstdFramePieces::ZstdFramePieces(std::uint64_t frame_length) : ctx_(ZSTD_createCCtx()) {
    if (ctx_ == nullptr) fatal("out of memory for a zstd compressor");
    // The level and the length in the header, as the single-shot frame has them.
    ZSTD_CCtx_setParameter(ctx_, ZSTD_c_compressionLevel, kZstdLevel);
    // zstd then reads earlier input straight from input_, so each call must show it the same
    // buffer, grown only at the end, with the position where it stopped. The reserve in restart()
    // and consumed_ keep that promise.
    ZSTD_CCtx_setParameter(ctx_, ZSTD_c_stableInBuffer, 1);
    restart(frame_length);
}

void ZstdFramePieces::restart(std::uint64_t frame_length) {
    // Drops the frame in progress but keeps level, stable-input setting and memory. The length is
    // pledged after this, since the reset also forgets the pledge.
    ZSTD_CCtx_reset(ctx_, ZSTD_reset_session_only);
    ZSTD_CCtx_setPledgedSrcSize(ctx_, frame_length);
    input_.clear();
    input_.reserve(frame_length);
    consumed_ = 0;
}

ZstdFramePieces::~ZstdFramePieces() { ZSTD_freeCCtx(ctx_); }

Result<void> ZstdFramePieces::add(ByteView in, bool last, Bytes& out) {
    const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_flush;
    // Growing past the capacity would move the buffer under the compressor. After a longer frame
    // the capacity may exceed this frame's length; zstd itself checks the pledged length when the
    // frame ends.
    if (in.size() > input_.capacity() - input_.size())
        return fail(ProtocolError::internal("zstd compression failed: more input than the frame's length"));
    input_.insert(input_.end(), in.begin(), in.end());  // within the capacity: the buffer stays
    ZSTD_inBuffer input{input_.data(), input_.size(), consumed_};
    const std::size_t base = out.size();
    std::size_t produced = 0;
    for (;;) {
        // Room for the worst case of the unread input plus one stream block, added behind what
        // this call has already produced.
        out.resize(base + produced + ZSTD_compressBound(input.size - input.pos) + ZSTD_CStreamOutSize());
        ZSTD_outBuffer output{out.data() + base, out.size() - base, produced};
        const std::size_t left = ZSTD_compressStream2(ctx_, &output, &input, mode);
        produced = output.pos;
        consumed_ = input.pos;
        if (ZSTD_isError(left)) {
            // The caller gets `out` back as it was, but the frame cannot go on: input_ already
            // holds the piece, so restart() comes next.
            out.resize(base);
            return fail(ProtocolError::internal(std::string("zstd compression failed: ") + ZSTD_getErrorName(left)));
        }
        // Zero means the flush, or the frame's end, is fully written out; until then zstd still
        // holds output.
        if (left == 0) break;
    }
    out.resize(base + produced);
    return {};
}

ZstdPieceReader::ZstdPieceReader() : ctx_(ZSTD_createDCtx()) {
    if (ctx_ == nullptr) fatal("out of memory for a zstd decompressor");
}

ZstdPieceReader::~ZstdPieceReader() { ZSTD_freeDCtx(ctx_); }

void ZstdPieceReader::restart() { ZSTD_DCtx_reset(ctx_, ZSTD_reset_session_only); }

Result<Bytes> ZstdPieceReader::next(ByteView piece, std::uint64_t expected) {
    // One byte of room more than declared proves a mismatch.
    Bytes out(expected + 1);
    ZSTD_inBuffer input{piece.data(), piece.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    for (;;) {
        const std::size_t before = output.pos;
        const std::size_t status = ZSTD_decompressStream(ctx_, &output, &input);
        if (ZSTD_isError(status))
            return fail(
                ProtocolError::integrity(std::string("zstd decompression failed: ") + ZSTD_getErrorName(status)));
        // A flushed piece does not end the frame, so the status cannot tell when to stop. With 100
        // bytes expected there is room for 101: one call gives 100, the next adds nothing and ends
        // the loop. A 101st byte fills the room and fails the check below.
        if (input.pos == input.size && (output.pos == before || output.pos == output.size)) break;
    }
    if (output.pos != expected)
        return fail(ProtocolError::integrity("decompressed extent length mismatch: expected " +
                                             std::to_string(expected) + ", got " + std::to_string(output.pos)));
    out.resize(expected);
    return out;
}

ZstdDecompressor::ZstdDecompressor() : ctx_(ZSTD_createDCtx()) {}

ZstdDecompressor::~ZstdDecompressor() { ZSTD_freeDCtx(ctx_); }

Result<void> ZstdDecompressor::decompress_into(ByteView compressed, std::uint64_t expected, Bytes& out) {
    // The constructor lets a failed allocation pass, so it surfaces here as an error instead of
    // ending the process.
    if (ctx_ == nullptr) return fail(ProtocolError::integrity("zstd decoder init failed: out of memory"));
    if (const std::size_t reset = ZSTD_DCtx_reset(ctx_, ZSTD_reset_session_only); ZSTD_isError(reset))
        return fail(ProtocolError::integrity(std::string("zstd decoder init failed: ") + ZSTD_getErrorName(reset)));
    // The limit below would wrap to 0.
    if (expected == UINT64_MAX) return fail(ProtocolError::integrity("extent logical_length overflow"));

    const std::size_t base = out.size();
    const std::uint64_t limit = expected + 1;  // one byte more than declared proves a mismatch
    // At least 1, so that an empty extent still gives the decoder room. For 10,000,000 expected
    // bytes the window goes 4,194,304, then 8,388,608, then 10,000,001, the limit.
    std::uint64_t window = std::max<std::uint64_t>(1, std::min(expected, kFirstReservation));
    ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
    std::size_t produced = 0;
    for (;;) {
        if (produced == window) {
            // The extra byte was produced, so the length check after the loop fails.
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
        // With input left over, a finished frame is followed by another, whose output is appended
        // to the same extent.
        if (status == 0 && input_used) break;  // the last frame ended with the input
        // Room was left and the decoder still wants input, so the frame is cut short. A full
        // window proves nothing, as the decoder may hold more output; the loop then widens it.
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
