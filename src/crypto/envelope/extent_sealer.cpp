/*
 * Seals a file chunk by chunk under keys derived from one DEK, which is wrapped for the caller to
 * keep and wiped once the keys exist. begin draws a new DEK and leaves the codec open for the
 * first seal call to choose; resume unwraps an earlier DEK and takes the codec as given. Each seal
 * call returns an extent, and the caller collects these and the compressed sizes. codec_holds then
 * judges the total, and manifest authenticates the collected extents with the manifest key of the
 * same session.
 */
#include "crypto/envelope/extent_sealer.hpp"

#include <algorithm>

#include "crypto/buffers.hpp"
#include "crypto/envelope/schedule.hpp"
#include "crypto/labels.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

// Held behind a pointer, so moving the sealer hands over the pointer and leaves no second copy of
// the keys. The destructor wipes both keys.
struct ExtentSealer::Keys {
    Key32 manifest_key{};
    Key32 extent_key{};
    primitives::AesGcm cipher;
    ZstdCompressor compressor;
    std::unique_ptr<std::uint8_t[]> frame;  // one frame's scratch
    ~Keys() {
        wipe(manifest_key.data(), manifest_key.size());
        wipe(extent_key.data(), extent_key.size());
    }
};

// Wipes the caller's DEK through the reference as soon as both keys are derived, so it is gone on
// the failure path below as well.
Result<std::unique_ptr<ExtentSealer::Keys>> ExtentSealer::session_keys(Key32& dek, std::uint64_t chunk_size) {
    auto session = std::make_unique<ExtentSealer::Keys>();
    session->manifest_key = derive_key(dek, labels::kManifestKey);
    session->extent_key = derive_key(dek, labels::kExtentKey);
    wipe(dek.data(), dek.size());
    if (!session->cipher.init(session->extent_key, primitives::AesGcm::Direction::Encrypt))
        return fail(ProtocolError::internal("invalid extent key"));
    // Left uninitialised, since the compressor writes a frame before it is read. Sized for a full
    // chunk, it serves every chunk of the file in turn.
    session->frame.reset(new std::uint8_t[ZstdCompressor::bound(chunk_size)]);
    return session;
}

// Only the address of `keys` is kept, so the workspace keys must outlive the sealer.
ExtentSealer::ExtentSealer(std::string workspace_id, std::string file_version, std::uint64_t length,
                           std::string wrapped_dek, std::string codec, const keys::WorkspaceKeys& keys,
                           std::unique_ptr<Keys> session)
    : workspace_id_(std::move(workspace_id)),
      file_version_(std::move(file_version)),
      length_(length),
      chunk_size_(chunk_size_for(length)),
      wrapped_dek_(std::move(wrapped_dek)),
      codec_(std::move(codec)),
      keys_(&keys),
      session_(std::move(session)) {}

// Defaulted here rather than in the header because Keys is complete only in this file.
ExtentSealer::ExtentSealer(ExtentSealer&&) noexcept = default;
ExtentSealer::~ExtentSealer() = default;

Result<ExtentSealer> ExtentSealer::begin(std::string workspace_id, std::string file_version, std::uint64_t length,
                                         const keys::WorkspaceKeys& keys) {
    Key32 dek{};
    if (auto drawn = fill_random(dek); !drawn)
        return fail(ProtocolError::internal("operating-system randomness unavailable: " + drawn.error()));
    auto wrapped = wrap_dek(dek, keys.kek(), workspace_id, file_version);
    // session_keys, which otherwise wipes the DEK, is not reached on this path.
    if (!wrapped) {
        wipe(dek.data(), dek.size());
        return fail(std::move(wrapped).error());
    }
    QL_TRY(auto session, session_keys(dek, chunk_size_for(length)));
    return ExtentSealer(std::move(workspace_id), std::move(file_version), length, std::move(*wrapped), "", keys,
                        std::move(session));
}

Result<ExtentSealer> ExtentSealer::resume(std::string workspace_id, std::string file_version, std::uint64_t length,
                                          std::string wrapped_dek, std::string codec,
                                          const keys::WorkspaceKeys& keys) {
    // An empty codec is refused too: it would let the next chunk choose again, and chunks of one
    // file could then differ in codec.
    if (codec != kCodecNone && codec != kCodecZstd)
        return fail(ProtocolError::integrity("unsupported or structurally invalid manifest"));
    QL_TRY(Key32 dek, unwrap_dek(wrapped_dek, keys.kek(), workspace_id, file_version));
    QL_TRY(auto session, session_keys(dek, chunk_size_for(length)));
    return ExtentSealer(std::move(workspace_id), std::move(file_version), length, std::move(wrapped_dek),
                        std::move(codec), keys, std::move(session));
}

Result<ExtentSealer::Sealed> ExtentSealer::seal(std::uint64_t index, ByteView chunk, std::optional<ByteView> frame) {
    Sealed result;
    std::string content_id = keys_->content_id(chunk);
    const bool try_compression = length_ >= kCompressionFloor;
    if (try_compression && frame) {
        result.compressed_size = frame->size();
    } else if (try_compression) {
        // The chunk is compressed even when the codec is already "none", because codec_holds needs
        // the frame sizes of the whole file.
        QL_TRY(result.compressed_size, session_->compressor.compress(chunk, session_->frame.get()));
        frame = ByteView(session_->frame.get(), static_cast<std::size_t>(result.compressed_size));
    }
    // Decided from this chunk alone, whichever index it has. A first chunk of 1,048,576 bytes
    // selects zstd with a frame of up to 996,147 bytes; one byte more selects none.
    if (codec_.empty())
        codec_ = try_compression && compression_pays(result.compressed_size, chunk.size()) ? kCodecZstd : kCodecNone;
    const bool compressed = codec_ == kCodecZstd;
    // Only a resumed sealer can get here, as the choice above never picks zstd below the floor.
    // Without this check `frame` could be empty when it is dereferenced next.
    if (compressed && !try_compression)
        return fail(ProtocolError::integrity("unsupported or structurally invalid manifest"));

    const ByteView payload = compressed ? *frame : chunk;
    Bytes sealed = large_buffer(payload.size() + kGcmTagSize);
    // The final flag is true only for the last index, so `index` and the length given at the start
    // must agree with the file's real end.
    if (!encrypt_extent(session_->cipher, workspace_id_, file_version_, index, chunk.size(), codec_,
                        index + 1 == chunk_count(), payload, sealed.data()))
        return fail(ProtocolError::internal("extent encryption failed"));
    // Taken over ciphertext and tag, so it has to follow encryption; the content id above is taken
    // over the plaintext.
    std::string blob_id = keys_->content_id(sealed);
    result.extent = extent_record(index, chunk_size_, chunk.size(), std::move(content_id), std::move(blob_id),
                                  std::move(sealed), result.blobs);
    return result;
}

bool ExtentSealer::codec_holds(std::uint64_t compressed_total) const {
    const bool whole_file = length_ >= kCompressionFloor && compression_pays(compressed_total, length_);
    // True when both rules agree. If the first chunk chose zstd but an 8,000,000-byte file has
    // frames totalling 7,700,000 (96.25 %), the file rule says none and the result is false.
    return whole_file == (codec_ == kCodecZstd);
}

Manifest ExtentSealer::manifest(std::vector<Extent> extents, std::string keyed_digest) const {
    Manifest manifest;
    manifest.format_version = kManifestFormatVersion;
    manifest.workspace_id = workspace_id_;
    manifest.file_version = file_version_;
    manifest.logical_length = length_;
    manifest.keyed_digest = std::move(keyed_digest);
    manifest.wrapped_dek = wrapped_dek_;
    manifest.key_check = keys::key_check(*keys_);
    manifest.codec = codec_;
    manifest.chunk_size = chunk_size_;
    manifest.extents = std::move(extents);
    // Computed last, from a manifest whose other fields are already filled in; a field changed
    // afterwards would not be covered.
    manifest.authentication = authenticate_manifest(manifest, session_->manifest_key);
    return manifest;
}

Result<void> ExtentSealer::open_each(const std::vector<Extent>& extents, const FetchBlob& fetch,
                                     const std::function<void(ByteView)>& visit) const {
    // Carries just the fields set here for open_extent; it is no complete manifest and has no
    // authentication.
    Manifest shape;
    shape.workspace_id = workspace_id_;
    shape.file_version = file_version_;
    shape.codec = codec_;
    shape.chunk_size = chunk_size_;
    shape.extents = extents;
    // The session's cipher is set up for encryption, so decryption gets its own under the same
    // extent key.
    primitives::AesGcm cipher;
    if (!cipher.init(session_->extent_key, primitives::AesGcm::Direction::Decrypt))
        return fail(ProtocolError::integrity("invalid extent key"));
    ZstdDecompressor decompressor;
    Bytes decrypted, chunk;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        chunk.clear();
        QL_CHECK(open_extent(shape, i, offset, *keys_, fetch, cipher, decompressor, decrypted, chunk));
        // The view is valid only during the call, as the buffer is reused for the next chunk. If a
        // later extent fails, earlier chunks have already been visited.
        visit(chunk);
        offset += chunk.size();
    }
    return {};
}

}  // namespace quenlatch_crypto::envelope
