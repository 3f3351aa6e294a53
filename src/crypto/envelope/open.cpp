/*
 * Opens a sealed file from its manifest, either into one buffer, chunk by chunk, or only to check
 * it. The three entry points start alike: the shape is checked, the data key unwrapped, the
 * manifest tag compared, and only then is the extent key derived. Each extent then goes through
 * open_extent, which checks its place and length, decrypts it, decompresses it if needed and
 * compares the plaintext's id. Last come the total length and the digest of the whole file, so a
 * result counts only once the entry point has returned success. Extents must be taken in index
 * order, because the expected offset is the sum of the lengths before it.
 */
#include "open.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <exception>
#include <vector>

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

ProtocolError integrity(const char* message) { return ProtocolError::integrity(message); }

// Data keys live only for one call.
struct OpenKeys {
    Key32 dek{};
    Key32 manifest_key{};
    Key32 extent_key{};
    // Runs on every way out of the function that holds the keys, so early error returns need no
    // wiping of their own.
    ~OpenKeys() {
        wipe(dek.data(), dek.size());
        wipe(manifest_key.data(), manifest_key.size());
        wipe(extent_key.data(), extent_key.size());
    }
};

// The extent's sealed bytes, checked against its stored length and, when fetched, its blob id.
Result<Bytes> sealed_bytes(const Extent& extent, const keys::WorkspaceKeys& keys, const FetchBlob& fetch) {
    Bytes sealed;
    // Inline bytes win when an extent carries both forms, and the blob id is then not compared.
    // When this is true and the test below is reached, blob_id is set, so dereferencing it there
    // is valid.
    const bool fetched = !extent.inline_sealed;
    if (extent.inline_sealed) {
        QL_TRY(sealed, decode(*extent.inline_sealed));
    } else if (extent.blob_id) {
        QL_TRY(sealed, fetch(*extent.blob_id));
    } else {
        return fail(integrity("extent has no sealed bytes"));
    }
    if (sealed.size() != extent.stored_length || (fetched && keys.content_id(sealed) != *extent.blob_id))
        return fail(integrity("sealed extent identity or length mismatch"));
    return sealed;
}

}  // namespace

Result<std::string> open_extent(const Manifest& manifest, std::size_t i, std::uint64_t offset,
                                const keys::WorkspaceKeys& keys, const FetchBlob& fetch, primitives::AesGcm& cipher,
                                ZstdDecompressor& decompressor, Bytes& decrypted, Bytes& output) {
    const Extent& extent = manifest.extents[i];
    // The position in the list, the recorded index and the running offset must all agree before
    // anything is fetched. For example, with two full chunks of 1,048,576 bytes already opened,
    // extent 2 must record offset 2,097,152.
    if (!stored_length_fits(manifest.codec, manifest.chunk_size, extent.logical_length, extent.stored_length) ||
        extent.index != i || extent.logical_offset != offset || extent.logical_length > manifest.chunk_size)
        return fail(integrity("manifest extents reordered or truncated"));
    QL_TRY(const Bytes sealed, sealed_bytes(extent, keys, fetch));

    const bool compressed = manifest.codec == kCodecZstd;
    // The associated data is rebuilt from the manifest and must match the sealing side byte for
    // byte. The last argument marks the final extent: if a list of three were cut to two, extent 1
    // would now be marked final though it was sealed as not final, and its tag would fail.
    const Bytes ad = extent_ad(manifest.workspace_id, manifest.file_version, extent.index, extent.logical_length,
                               extent.stored_length, manifest.codec, i + 1 == manifest.extents.size());
    const std::size_t chunk_start = output.size();
    // The subtraction needs at least kGcmTagSize sealed bytes, or it would wrap. It relies on the
    // stored_length_fits test above and on sealed_bytes having matched the size to stored_length.
    const std::size_t payload_size = sealed.size() - kGcmTagSize;
    // Uncompressed chunks are decrypted straight into place.
    std::uint8_t* target;
    if (compressed) {
        decrypted.resize(payload_size);
        target = decrypted.data();
    } else {
        output.resize(chunk_start + payload_size);
        target = output.data() + chunk_start;
    }
    if (!cipher.open(extent_nonce(extent.index), ad, sealed, target))
        return fail(integrity("extent authentication failed or wrong key"));
    if (compressed) QL_CHECK(decompressor.decompress_into(decrypted, extent.logical_length, output));

    // Made only after output has reached its final size, since growing the vector may move its
    // bytes. Starting at chunk_start keeps earlier chunks in the same buffer out of this extent's
    // id.
    const ByteView chunk = ByteView(output).subspan(chunk_start);
    if (chunk.size() != extent.logical_length) return fail(integrity("plaintext content identity mismatch"));
    std::string chunk_id = keys.content_id(chunk);
    if (chunk_id != extent.content_id) return fail(integrity("plaintext content identity mismatch"));
    return chunk_id;
}

namespace {

// The manifest's layers checked and the file's extent key derived.
Result<void> open_session(const Manifest& manifest, const keys::WorkspaceKeys& keys, OpenKeys& session) {
    QL_CHECK(validate_manifest_shape(manifest));
    // The unwrap comes before the key check, so a wrong workspace key is normally reported as a
    // failed unwrap. The manifest key comes from the DEK, so the tag cannot be checked any
    // earlier.
    QL_TRY(session.dek, unwrap_dek(manifest.wrapped_dek, keys.kek(), manifest.workspace_id, manifest.file_version));
    if (keys::key_check(keys) != manifest.key_check) return fail(integrity("workspace key check failed"));
    session.manifest_key = derive_key(session.dek, labels::kManifestKey);
    if (!constant_time_eq(authenticate_manifest(manifest, session.manifest_key), manifest.authentication))
        return fail(integrity("manifest authentication failed"));
    session.extent_key = derive_key(session.dek, labels::kExtentKey);
    return {};
}

// The manifest's layers checked and `cipher` set up with the file's extent key.
Result<void> extent_cipher(const Manifest& manifest, const keys::WorkspaceKeys& keys, primitives::AesGcm& cipher) {
    // The raw keys are wiped when this returns; callers go on with the initialised cipher alone.
    OpenKeys session;
    QL_CHECK(open_session(manifest, keys, session));
    if (!cipher.init(session.extent_key, primitives::AesGcm::Direction::Decrypt))
        return fail(integrity("invalid extent key"));
    return {};
}

ProtocolError digest_mismatch() { return integrity("file length or keyed digest mismatch"); }

// One thread's tools for opening extents.
struct ExtentWorker {
    primitives::AesGcm cipher;
    ZstdDecompressor decompressor;
    Bytes decrypted;
};

}  // namespace

Result<Bytes> open(const Manifest& manifest, const keys::WorkspaceKeys& keys, const FetchBlob& fetch) {
    primitives::AesGcm cipher;
    QL_CHECK(extent_cipher(manifest, keys, cipher));

    Bytes output;
    try {
        // One byte more: bounded decompression proves an overlong extent in place.
        output.reserve(manifest.logical_length + 1);
        prefer_huge_pages(output.data(), output.capacity());
    } catch (const std::exception&) {
        // reserve may throw for a length the vector cannot represent as well as for lack of
        // memory; both become an error result instead of leaving as an exception.
        return fail(ProtocolError::internal("cannot hold " + std::to_string(manifest.logical_length) +
                                            " bytes of opened content"));
    }
    ZstdDecompressor decompressor;
    Bytes decrypted;
    const std::size_t count = manifest.extents.size();
    std::string chunk_id;
    for (std::size_t i = 0; i < count; ++i) {
        // output.size() is taken before the extent is appended, so it is the offset at which this
        // extent must start.
        QL_TRY(chunk_id,
               open_extent(manifest, i, output.size(), keys, fetch, cipher, decompressor, decrypted, output));
    }
    // A file of one chunk is that chunk: its identity is the one just computed.
    if (output.size() != manifest.logical_length ||
        (count == 1 ? chunk_id : keys.content_id(output)) != manifest.keyed_digest)
        return fail(digest_mismatch());
    return output;
}

Result<void> open_in_chunks(const Manifest& manifest, const keys::WorkspaceKeys& keys, const FetchBlob& fetch,
                            const TakeChunk& take) {
    primitives::AesGcm cipher;
    QL_CHECK(extent_cipher(manifest, keys, cipher));
    ZstdDecompressor decompressor;
    Bytes decrypted;
    Bytes chunk;
    auto digest = keys.content_id_stream();
    const std::size_t count = manifest.extents.size();
    std::uint64_t offset = 0;
    std::string chunk_id;
    for (std::size_t i = 0; i < count; ++i) {
        // open_extent appends, so the chunk must start empty. Clearing keeps the capacity for the
        // next turn.
        chunk.clear();
        QL_TRY(chunk_id, open_extent(manifest, i, offset, keys, fetch, cipher, decompressor, decrypted, chunk));
        offset += chunk.size();
        // A single chunk's id already is the file's digest, so it is not hashed a second time.
        // With no extents at all, the stream is finished over no input.
        if (count > 1) digest.update(chunk);
        // The chunk has passed its own tag and id checks by now, but not the whole file's digest.
        // An error from take ends the loop and is returned as it is.
        QL_CHECK(take(chunk));
    }
    if (offset != manifest.logical_length || (count == 1 ? chunk_id : digest.finish()) != manifest.keyed_digest)
        return fail(digest_mismatch());
    return {};
}

Result<void> verify(const Manifest& manifest, const keys::WorkspaceKeys& keys, const FetchBlob& fetch,
                    unsigned threads, const OpenStored& open_stored) {
    OpenKeys session;
    QL_CHECK(open_session(manifest, keys, session));
    // Zero would give empty windows and a loop below that never advances.
    threads = std::max(threads, 1u);
    std::vector<ExtentWorker> workers(threads);
    for (ExtentWorker& worker : workers)
        if (!worker.cipher.init(session.extent_key, primitives::AesGcm::Direction::Decrypt))
            return fail(integrity("invalid extent key"));

    // Windows of extents: the next one is fetched, in order, while the
    // current one is opened in parallel and the one before it digested.
    struct Window {
        std::size_t first = 0;
        std::size_t size = 0;
        std::vector<std::uint64_t> offsets;
        std::vector<Bytes> sealed, chunks;
        std::vector<Result<std::string>> opened;
    };
    const std::size_t count = manifest.extents.size();
    // Shared by successive fill calls, which must therefore run in extent order and never at the
    // same time. It adds up the recorded lengths; open_extent later proves that each chunk really
    // has its length.
    std::uint64_t offset = 0;
    const auto fill = [&](Window& window, std::size_t first) -> Result<void> {
        window.first = first;
        // The inner min keeps the unsigned subtraction from wrapping when first is past the end.
        // With 10 extents and 4 threads the windows hold 4, 4 and 2.
        window.size = std::min<std::size_t>(threads, count - std::min(first, count));
        window.offsets.resize(window.size);
        window.sealed.resize(window.size);
        window.chunks.resize(window.size);
        window.opened.resize(window.size);
        for (std::size_t j = 0; j < window.size; ++j) {
            const Extent& extent = manifest.extents[first + j];
            // An extent with neither form leaves its slot empty here and is refused by
            // sealed_bytes when it is opened.
            if (extent.blob_id && !extent.inline_sealed) {
                QL_TRY(window.sealed[j], fetch(*extent.blob_id));
            }
            window.offsets[j] = offset;
            offset += extent.logical_length;
        }
        return {};
    };
    const auto open_all = [&](Window& window) {
        parallel_for(window.size, threads, [&](std::size_t j, unsigned worker) {
            ExtentWorker& tools = workers[worker];
            window.chunks[j].clear();
            // Stands in for the fetch callback and hands over the bytes fill already holds. The
            // length and blob id checks run on what open_stored returns, not on the stored form.
            const auto sealed = [&](std::string_view) -> Result<Bytes> {
                if (open_stored) return open_stored(std::move(window.sealed[j]));
                return std::move(window.sealed[j]);
            };
            window.opened[j] = open_extent(manifest, window.first + j, window.offsets[j], keys, sealed, tools.cipher,
                                           tools.decompressor, tools.decrypted, window.chunks[j]);
        });
    };

    auto digest = keys.content_id_stream();
    std::string last_chunk_id;
    // Runs only on windows whose results were all tested, so dereferencing opened is valid. The
    // chunks must be added in index order for the stream to equal the file.
    const auto digest_all = [&](Window& window) {
        for (std::size_t j = 0; j < window.size; ++j) {
            digest.update(window.chunks[j]);
            last_chunk_id = *window.opened[j];
        }
    };
    // Three windows let fetching, opening and digesting overlap without sharing one. In turn 1,
    // window 1 is opened, window 2 filled and window 0 digested; turn 2 then refills window 0.
    std::array<Window, 3> windows;
    QL_CHECK(fill(windows[0], 0));
    {
        // Declared after what it uses: joined first on every way out.
        std::jthread digesting;
        for (std::size_t first = 0, turn = 0; first < count; first += threads, turn = (turn + 1) % 3) {
            Window& current = windows[turn];
            std::jthread opening([&] { open_all(current); });
            // The result is kept until the opening thread has been joined; past the last extent
            // there is nothing to fetch.
            auto fetched = first + threads < count ? fill(windows[(turn + 1) % 3], first + threads) : Result<void>{};
            opening.join();
            // The previous digest must end before the next begins, as both update one stream. It
            // also frees the window that the next turn refills.
            if (digesting.joinable()) digesting.join();
            QL_CHECK(fetched);
            for (std::size_t j = 0; j < current.size; ++j)
                if (!current.opened[j]) return fail(std::move(current.opened[j]).error());
            digesting = std::jthread([&digest_all, &current] { digest_all(current); });
        }
    }
    // The last digesting thread was joined at the end of the block above, so nothing reads the
    // chunks any more and the stream is complete.
    for (Window& window : windows)
        for (Bytes& chunk : window.chunks) wipe(chunk);
    if (offset != manifest.logical_length || (count == 1 ? last_chunk_id : digest.finish()) != manifest.keyed_digest)
        return fail(digest_mismatch());
    return {};
}

}  // namespace quenlatch_crypto::envelope
