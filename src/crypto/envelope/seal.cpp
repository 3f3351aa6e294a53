#include "seal.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "crypto/buffers.hpp"
#include "crypto/envelope/parallel.hpp"
#include "crypto/envelope/schedule.hpp"
#include "crypto/envelope/zstd_codec.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// One chunk on its way through the seal.
struct ChunkWork {
    ByteView plaintext;
    std::string content_id;
    std::size_t compressed_size = 0;
    // The frame, kept only when it is smaller than the chunk, with room for the tag.
    Bytes compressed;
    Bytes sealed;
    std::string blob_id;
    std::optional<ProtocolError> error;
};

Result<void> first_error(const std::vector<ChunkWork>& chunks) {
    for (const ChunkWork& chunk : chunks)
        if (chunk.error) return fail(*chunk.error);
    return {};
}

// Per-thread tools, made before the threads start so that a refused key stops the seal at once.
struct Workers {
    std::vector<std::unique_ptr<ZstdCompressor>> compressors;
    std::vector<std::unique_ptr<std::uint8_t[]>> frames;  // one frame's scratch, left uninitialised
    std::vector<std::unique_ptr<primitives::AesGcm>> ciphers;

    static Result<Workers> make(unsigned count, std::size_t largest_chunk, bool compressing, const Key32& extent_key) {
        Workers workers;
        for (unsigned i = 0; i < count; ++i) {
            if (compressing) {
                workers.compressors.push_back(std::make_unique<ZstdCompressor>());
                workers.frames.emplace_back(new std::uint8_t[ZstdCompressor::bound(largest_chunk)]);
            }
            workers.ciphers.push_back(std::make_unique<primitives::AesGcm>());
            if (!workers.ciphers.back()->init(extent_key, primitives::AesGcm::Direction::Encrypt))
                return fail(ProtocolError::internal("invalid extent key"));
        }
        return workers;
    }

    // Compresses into the worker's scratch; answers the frame's length.
    Result<std::size_t> compress(unsigned worker, ByteView chunk) {
        return compressors[worker]->compress(chunk, frames[worker].get());
    }
};

}  // namespace

Result<SealedContent> seal_with_dek(std::string_view workspace_id, std::string_view file_version, ByteView plaintext,
                                    const keys::WorkspaceKeys& keys, const Key32& dek, SealOptions options) {
    Key32 manifest_key = derive_key(dek, labels::kManifestKey);
    Key32 extent_key = derive_key(dek, labels::kExtentKey);
    struct WipeKeys {
        Key32& a;
        Key32& b;
        ~WipeKeys() {
            wipe(a.data(), a.size());
            wipe(b.data(), b.size());
        }
    } wipe_keys{manifest_key, extent_key};

    Manifest manifest;
    manifest.format_version = kManifestFormatVersion;
    manifest.workspace_id = workspace_id;
    manifest.file_version = file_version;
    manifest.logical_length = plaintext.size();
    // The wrap's nonce is fixed by (workspace id, file version): this result may
    // be stored or sent only if no other seal under that file version ever was.
    QL_TRY(manifest.wrapped_dek, wrap_dek(dek, keys.kek(), workspace_id, file_version));
    manifest.key_check = keys::key_check(keys);
    manifest.chunk_size = chunk_size_for(plaintext.size());

    const std::uint64_t chunk_size = manifest.chunk_size;
    std::vector<ChunkWork> chunks((plaintext.size() + chunk_size - 1) / chunk_size);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::size_t offset = i * chunk_size;
        chunks[i].plaintext = plaintext.subspan(offset, std::min<std::size_t>(chunk_size, plaintext.size() - offset));
    }

    const bool try_compression = plaintext.size() >= kCompressionFloor;
    const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(options.threads, 1, chunks.size() + 1));
    const std::size_t largest_chunk = std::min<std::size_t>(chunk_size, plaintext.size());
    QL_TRY(Workers workers, Workers::make(threads, largest_chunk, try_compression, extent_key));

    // Pass 1: identities of the plaintext, and compression. Task 0 is the whole
    // file's digest, unless the file is one chunk, whose identity it then is.
    // Only frames that shrank their chunk are kept, so incompressible input holds no second copy.
    const bool single_chunk = chunks.size() == 1;
    parallel_for(chunks.size() + 1, threads, [&](std::size_t task, unsigned worker) {
        if (task == 0) {
            if (!single_chunk) manifest.keyed_digest = keys.content_id(plaintext);
            return;
        }
        ChunkWork& chunk = chunks[task - 1];
        chunk.content_id = keys.content_id(chunk.plaintext);
        if (!try_compression) return;
        auto written = workers.compress(worker, chunk.plaintext);
        if (!written) {
            chunk.error = std::move(written).error();
            return;
        }
        chunk.compressed_size = *written;
        if (*written < chunk.plaintext.size()) {
            chunk.compressed.reserve(*written + kGcmTagSize);
            chunk.compressed.assign(workers.frames[worker].get(), workers.frames[worker].get() + *written);
        }
    });
    QL_CHECK(first_error(chunks));
    if (single_chunk) manifest.keyed_digest = chunks[0].content_id;

    std::uint64_t compressed_total = 0;
    for (const ChunkWork& chunk : chunks) compressed_total += chunk.compressed_size;
    const bool compressed = try_compression && compression_pays(compressed_total, plaintext.size());
    manifest.codec = compressed ? kCodecZstd : kCodecNone;

    // Pass 2: encryption and the identity of the sealed bytes. A frame is
    // encrypted where it lies (its buffer has room for the tag); a plain chunk
    // into a new buffer.
    parallel_for(chunks.size(), threads, [&](std::size_t i, unsigned worker) {
        ChunkWork& chunk = chunks[i];
        Bytes& sealed = chunk.sealed;
        if (compressed) {
            if (chunk.compressed.empty()) {
                // This chunk did not shrink but the file did: its frame is made again, the same bytes.
                auto written = workers.compress(worker, chunk.plaintext);
                if (!written) {
                    chunk.error = std::move(written).error();
                    return;
                }
                chunk.compressed = large_buffer(*written, kGcmTagSize);
                std::copy_n(workers.frames[worker].get(), *written, chunk.compressed.begin());
            }
            sealed = std::move(chunk.compressed);
        } else {
            sealed = large_buffer(chunk.plaintext.size(), kGcmTagSize);
        }
        const std::size_t payload_size = compressed ? sealed.size() : chunk.plaintext.size();
        sealed.resize(payload_size + kGcmTagSize);  // within the reserved capacity
        const ByteView payload = compressed ? ByteView(sealed.data(), payload_size) : chunk.plaintext;
        if (!encrypt_extent(*workers.ciphers[worker], workspace_id, file_version, i, chunk.plaintext.size(),
                            manifest.codec, i + 1 == chunks.size(), payload, sealed.data())) {
            chunk.error = ProtocolError::internal("extent encryption failed");
            return;
        }
        chunk.blob_id = keys.content_id(sealed);
    });
    QL_CHECK(first_error(chunks));

    SealedContent result;
    manifest.extents.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ChunkWork& chunk = chunks[i];
        manifest.extents.push_back(extent_record(i, chunk_size, chunk.plaintext.size(), std::move(chunk.content_id),
                                                 std::move(chunk.blob_id), std::move(chunk.sealed), result.blobs));
    }
    manifest.authentication = authenticate_manifest(manifest, manifest_key);
    result.manifest = std::move(manifest);
    return result;
}

Result<SealedContent> seal(std::string_view workspace_id, std::string_view file_version, ByteView plaintext,
                           const keys::WorkspaceKeys& keys, SealOptions options) {
    Key32 dek{};
    if (auto drawn = fill_random(dek); !drawn)
        return fail(ProtocolError::internal("operating-system randomness unavailable: " + drawn.error()));
    auto sealed = seal_with_dek(workspace_id, file_version, plaintext, keys, dek, options);
    wipe(dek.data(), dek.size());
    return sealed;
}

}  // namespace quenlatch_crypto::envelope
