#pragma once

// One chunk's way into its extent, shared by the seal of a whole file and by
// the seal of a file whose chunks arrive one at a time (ExtentSealer).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/envelope/manifest.hpp"
#include "crypto/primitives.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::Bytes;

struct SealedBlob {
    std::string blob_id;
    Bytes sealed;  // ciphertext then tag
    bool operator==(const SealedBlob&) const = default;
};

// Files shorter than this are never compressed.
inline constexpr std::uint64_t kCompressionFloor = 1024;

// 1 MiB chunks up to 4 MiB, 4 MiB chunks above.
std::uint64_t chunk_size_for(std::uint64_t length);

// Compression is kept only when it saves more than 5 % of the whole file.
bool compression_pays(std::uint64_t compressed_total, std::uint64_t plaintext_length);

// Encrypts `payload` (the chunk, or its zstd frame under "zstd") as extent
// `index` into `out`, which has room for payload.size() + 16 bytes and may
// be the payload's own buffer. False when the cipher fails.
bool encrypt_extent(primitives::AesGcm& cipher, std::string_view workspace_id, std::string_view file_version,
                    std::uint64_t index, std::uint64_t logical_length, std::string_view codec, bool final,
                    ByteView payload, std::uint8_t* out);

// The record of a sealed chunk: the sealed bytes travel inline when they are
// short, else they are added to `blobs`.
Extent extent_record(std::uint64_t index, std::uint64_t chunk_size, std::uint64_t logical_length,
                     std::string content_id, std::string blob_id, Bytes sealed, std::vector<SealedBlob>& blobs);

}  // namespace quenlatch_crypto::envelope
