#pragma once

// Opening a manifest: every layer is verified (shape, wrapped DEK, key check,
// manifest tag, each extent's identity, encryption and plaintext identity,
// the whole file's keyed digest) before any byte is returned.

#include <functional>
#include <string_view>

#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/zstd_codec.hpp"
#include "crypto/keys/workspace_keys.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::Bytes;

// The sealed bytes of a blob, by blob id; called only for extents without
// `inline`, at most once each, in extent order.
using FetchBlob = std::function<Result<Bytes>(std::string_view blob_id)>;

Result<Bytes> open(const Manifest& manifest, const keys::WorkspaceKeys& keys, const FetchBlob& fetch);

// The same checks as `open`, the plaintext handed to `take` one chunk at a
// time (the chunk's bytes live only during the call). The whole file's digest
// is known only after the last chunk: a caller that keeps what it was given
// must drop it when this fails.
using TakeChunk = std::function<Result<void>(ByteView chunk)>;
Result<void> open_in_chunks(const Manifest& manifest, const keys::WorkspaceKeys& keys, const FetchBlob& fetch,
                            const TakeChunk& take);

// A blob as its store keeps it made into its sealed bytes; called on any thread.
using OpenStored = std::function<Result<Bytes>(Bytes stored)>;

// Every check of `open` without keeping the plaintext: blobs are fetched in
// order on the caller's thread, a few at a time, and their extents opened
// (after `open_stored`, when given) and checked on up to `threads` threads.
Result<void> verify(const Manifest& manifest, const keys::WorkspaceKeys& keys, const FetchBlob& fetch,
                    unsigned threads, const OpenStored& open_stored = {});

// One step of `open`, for callers that already checked the DEK: extent `i`,
// expected at logical `offset`, fetched, checked, decrypted by `cipher` (the
// file's extent key) and appended to `output`; answers the chunk's content
// id. `decrypted` is scratch.
Result<std::string> open_extent(const Manifest& manifest, std::size_t i, std::uint64_t offset,
                                const keys::WorkspaceKeys& keys, const FetchBlob& fetch, primitives::AesGcm& cipher,
                                ZstdDecompressor& decompressor, Bytes& decrypted, Bytes& output);

}  // namespace quenlatch_crypto::envelope
