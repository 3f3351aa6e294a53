#pragma once

// zstd over a stream of pieces, for payloads too large to hold whole: a
// compressor whose one frame grows with each piece, and a decompressor that
// hands on whatever each piece of input lets it produce.

#include <functional>
#include <string>
#include <vector>

#include "crypto/primitives.hpp"
#include "protocol/protocol_error.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace quenlatch_crypto {


using quenlatch_protocol::Result;

class ZstdStreamCompressor {
public:
    ZstdStreamCompressor();
    ~ZstdStreamCompressor();
    ZstdStreamCompressor(const ZstdStreamCompressor&) = delete;
    ZstdStreamCompressor& operator=(const ZstdStreamCompressor&) = delete;

    // Appends to `out` the frame bytes that `in` makes ready.
    Result<void> write(ByteView in, std::string& out);
    // Appends the rest of the frame.
    Result<void> finish(std::string& out);

private:
    Result<void> run(ByteView in, bool end, std::string& out);

    ZSTD_CCtx_s* ctx_;
};

class ZstdStreamDecompressor {
public:
    using Sink = std::function<Result<void>(ByteView plain)>;

    explicit ZstdStreamDecompressor(Sink sink);
    ~ZstdStreamDecompressor();
    ZstdStreamDecompressor(const ZstdStreamDecompressor&) = delete;
    ZstdStreamDecompressor& operator=(const ZstdStreamDecompressor&) = delete;

    // Every failure is an Integrity error.
    Result<void> write(ByteView in);
    // Fails unless the input ended with a whole frame.
    Result<void> finish();

private:
    ZSTD_DCtx_s* ctx_;
    Sink sink_;
    std::vector<std::uint8_t> buffer_;
    bool frame_open_ = true;
};

}  // namespace quenlatch_crypto
