/*
 * Picks the chunk size, encrypts one chunk with its position and file identity as associated data,
 * and builds the extent that describes the result. Encryption comes first, since the record takes
 * the sealed bytes and their id.
 */
#include "crypto/envelope/extent_seal.hpp"

#include "crypto/envelope/schedule.hpp"
#include "crypto/sealed.hpp"

namespace quenlatch_crypto::envelope {

std::uint64_t chunk_size_for(std::uint64_t length) {
    return length <= kLargeChunkSize ? kSmallChunkSize : kLargeChunkSize;
}

bool compression_pays(std::uint64_t compressed_total, std::uint64_t plaintext_length) {
    // The products are 128 bits wide so that large lengths cannot overflow. For 1000 plaintext
    // bytes, 949 pays (94900 < 95000) and 950 does not.
    return static_cast<unsigned __int128>(compressed_total) * 100 <
           static_cast<unsigned __int128>(plaintext_length) * 95;
}

bool encrypt_extent(primitives::AesGcm& cipher, std::string_view workspace_id, std::string_view file_version,
                    std::uint64_t index, std::uint64_t logical_length, std::string_view codec, bool final,
                    ByteView payload, std::uint8_t* out) {
    const Bytes ad =
        extent_ad(workspace_id, file_version, index, logical_length, payload.size() + kGcmTagSize, codec, final);
    return cipher.seal(extent_nonce(index), ad, payload, out);
}

Extent extent_record(std::uint64_t index, std::uint64_t chunk_size, std::uint64_t logical_length,
                     std::string content_id, std::string blob_id, Bytes sealed, std::vector<SealedBlob>& blobs) {
    // The blob id is copied here because the branch below may move it away; an inline extent
    // carries it too.
    Extent extent{index, index * chunk_size, logical_length, sealed.size(), std::move(content_id), std::nullopt,
                  blob_id};
    if (sealed.size() <= kMaxInlineStoredLength) {
        extent.inline_sealed = encode(sealed);
    } else {
        blobs.push_back({std::move(blob_id), std::move(sealed)});
    }
    return extent;
}

}  // namespace quenlatch_crypto::envelope
