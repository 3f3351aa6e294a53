#pragma once

// A file version sealed one chunk at a time, in order, as its bytes arrive:
// the same extents and manifest the whole-file seal makes. Between chunks the
// caller keeps only the wrapped DEK and the codec, so a sealer can be made
// again from them. The codec is chosen by the first chunk (the whole-file
// rule applied to it); a caller whose whole file then rules otherwise seals
// the file again under a new file version.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/envelope/extent_seal.hpp"
#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/open.hpp"
#include "crypto/envelope/zstd_codec.hpp"
#include "crypto/keys/workspace_keys.hpp"

namespace quenlatch_crypto::envelope {

class ExtentSealer {
public:
    // A fresh DEK for the file version; wrapped_dek() is what to keep.
    static Result<ExtentSealer> begin(std::string workspace_id, std::string file_version, std::uint64_t length,
                                      const keys::WorkspaceKeys& keys);
    // The sealer of a file whose first chunks were sealed under `wrapped_dek` and `codec`.
    static Result<ExtentSealer> resume(std::string workspace_id, std::string file_version, std::uint64_t length,
                                       std::string wrapped_dek, std::string codec, const keys::WorkspaceKeys& keys);

    ExtentSealer(ExtentSealer&&) noexcept;
    ExtentSealer& operator=(ExtentSealer&&) = delete;
    ~ExtentSealer();

    struct Sealed {
        Extent extent;
        std::vector<SealedBlob> blobs;  // none when the extent is inline
        std::uint64_t compressed_size = 0;  // of the chunk's zstd frame; 0 below the compression floor
    };
    // Chunk `index` (chunk_size() bytes, fewer for the last). The first
    // chunk sealed by a begun sealer chooses the codec. `frame`, when given,
    // is the chunk's zstd frame, made by the caller as the chunk arrived.
    Result<Sealed> seal(std::uint64_t index, ByteView chunk, std::optional<ByteView> frame = std::nullopt);

    const std::string& wrapped_dek() const { return wrapped_dek_; }
    const std::string& codec() const { return codec_; }
    std::uint64_t chunk_size() const { return chunk_size_; }
    std::uint64_t chunk_count() const { return (length_ + chunk_size_ - 1) / chunk_size_; }
    // Whether the whole file, its frames totalling `compressed_total`, keeps the chosen codec.
    bool codec_holds(std::uint64_t compressed_total) const;

    // The authenticated manifest over every extent, in order.
    Manifest manifest(std::vector<Extent> extents, std::string keyed_digest) const;
    // The plaintext of the sealed extents, chunk by chunk, each checked;
    // `extents` are all of the file's.
    Result<void> open_each(const std::vector<Extent>& extents, const FetchBlob& fetch,
                           const std::function<void(ByteView)>& visit) const;

private:
    struct Keys;
    // The keys the DEK derives, and the DEK wiped.
    static Result<std::unique_ptr<Keys>> session_keys(Key32& dek, std::uint64_t chunk_size);
    ExtentSealer(std::string workspace_id, std::string file_version, std::uint64_t length, std::string wrapped_dek,
                 std::string codec, const keys::WorkspaceKeys& keys, std::unique_ptr<Keys> session);

    std::string workspace_id_;
    std::string file_version_;
    std::uint64_t length_;
    std::uint64_t chunk_size_;
    std::string wrapped_dek_;
    std::string codec_;  // empty until the first chunk chooses it
    const keys::WorkspaceKeys* keys_;
    std::unique_ptr<Keys> session_;
};

}  // namespace quenlatch_crypto::envelope
