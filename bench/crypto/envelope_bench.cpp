// Sealing and opening beside their limits: a plain loop of zstd level 3 and
// AES-256-GCM over the same chunks (what sealing cannot beat), the same loop
// with the three keyed identities the envelope requires (chunk, blob, whole
// file), and zstd's own decompression (what opening is measured against).

#include <benchmark/benchmark.h>

#include <map>
#include <zstd.h>

#include "crypto/envelope/open.hpp"
#include "crypto/envelope/seal.hpp"
#include "plaintexts.hpp"

namespace {

using namespace quenlatch_crypto;
using namespace quenlatch_crypto::envelope;
using keys::WorkspaceKeys;
using quenlatch_protocol::Bytes;

// Times sealing and opening of generated plaintexts next to hand-written loops over the same
// bytes. Each benchmark takes its plaintext from one static cache and, where it needs keys, one
// static key set, so both are generated once per process. State argument 0 is the size in bytes
// and argument 1 the kind; label() relies on that order for every benchmark here. The limit loops
// and the decompression loop cut their chunks with chunk_size_for, which keeps them comparable
// with each other.
constexpr std::string_view kWorkspace = "0b5e9a4c-3f21-4d6e-9a7b-2c8d1e0f4a63";

// Unscoped over int, so the values go straight into Args and compare directly with state.range(1).
enum Kind : int { kCompressible = 0, kRandom = 1 };

// An empty entry means not generated yet. The returned reference stays valid while other sizes are
// added, because std::map never moves its nodes.
const Bytes& input(std::size_t size, int kind) {
    static std::map<std::pair<std::size_t, int>, Bytes> cache;
    auto& bytes = cache[{size, kind}];
    if (bytes.empty()) bytes = kind == kCompressible ? crypto_test::text_bytes(size) : crypto_test::lcg_bytes(size, 42);
    return bytes;
}

const WorkspaceKeys& workspace_keys() {
    static const WorkspaceKeys keys = WorkspaceKeys::generate();
    return keys;
}

// The boundary belongs to the small side: a plaintext of exactly kLargeChunkSize still gets small
// chunks, and one byte more switches to large ones.
std::size_t chunk_size_for(std::size_t size) { return size <= kLargeChunkSize ? kSmallChunkSize : kLargeChunkSize; }

// Call this after the timed loop, since iterations() is still zero before it. Throughput counts
// plaintext bytes, however well they compress: 10 iterations over 1 MiB count as 10 MiB.
void label(benchmark::State& state) {
    state.SetLabel(state.range(1) == kCompressible ? "compressible" : "random");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Seal(benchmark::State& state) {
    const Bytes& plaintext = input(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so freeing it is part of the measured
        // time.
        auto sealed = seal(kWorkspace, "fv", plaintext, workspace_keys());
        benchmark::DoNotOptimize(sealed);
    }
    label(state);
}

// zstd level 3 then AES-256-GCM per chunk, contexts and buffers reused.
void limit_loop(benchmark::State& state, bool with_identities) {
    const Bytes& plaintext = input(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    const std::size_t chunk = chunk_size_for(plaintext.size());
    ZSTD_CCtx* zstd = ZSTD_createCCtx();
    primitives::AesGcm cipher;
    // Keyed once before timing starts, so the loop pays for sealing chunks and not for key setup.
    cipher.init(Key32{1}, primitives::AesGcm::Direction::Encrypt);
    // Sized for the worst case of a full chunk, so random input that grows under zstd still fits,
    // as does a shorter last chunk. The second buffer reads compressed.size(), so the order of the
    // two matters.
    Bytes compressed(ZSTD_compressBound(chunk)), sealed(compressed.size() + kGcmTagSize);
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < plaintext.size(); offset += chunk) {
            // The last chunk may be short: 10 bytes in chunks of 4 give lengths 4, 4 and 2.
            const std::size_t length = std::min(chunk, plaintext.size() - offset);
            const std::size_t n =
                ZSTD_compressCCtx(zstd, compressed.data(), compressed.size(), plaintext.data() + offset, length, 3);
            cipher.seal(Nonce12{}, {}, ByteView(compressed.data(), n), sealed.data());
            if (with_identities) {
                benchmark::DoNotOptimize(workspace_keys().content_id(ByteView(plaintext.data() + offset, length)));
                // This identity covers the sealed bytes with their tag, so its input shrinks with
                // the compressed size.
                benchmark::DoNotOptimize(workspace_keys().content_id(ByteView(sealed.data(), n + kGcmTagSize)));
            }
            benchmark::DoNotOptimize(sealed.data());
        }
        // Every plaintext byte goes through content_id a second time here. For 1 MiB of random
        // data that makes roughly 3 MiB of input per pass: chunks, sealed chunks and the whole.
        if (with_identities) benchmark::DoNotOptimize(workspace_keys().content_id(plaintext));
    }
    ZSTD_freeCCtx(zstd);
    label(state);
}

void BM_LimitZstdAesGcm(benchmark::State& state) { limit_loop(state, false); }
void BM_LimitWithIdentities(benchmark::State& state) { limit_loop(state, true); }

void BM_Open(benchmark::State& state) {
    const Bytes& plaintext = input(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    const SealedContent sealed = *seal(kWorkspace, "fv", plaintext, workspace_keys());
    // Holds pointers into sealed.blobs, so sealed must outlive it. std::less<> lets find take a
    // string_view without building a string.
    std::map<std::string, const Bytes*, std::less<>> blobs;
    for (const SealedBlob& blob : sealed.blobs) blobs[blob.blob_id] = &blob.sealed;
    const FetchBlob fetch = [&](std::string_view id) -> quenlatch_protocol::Result<Bytes> {
        // Returns a copy of the blob from memory, so opening is timed with that copy but without
        // any disk or network. The id must be one that seal produced above.
        return *blobs.find(id)->second;
    };
    for (auto _ : state) {
        auto opened = open(sealed.manifest, workspace_keys(), fetch);
        benchmark::DoNotOptimize(opened);
    }
    label(state);
}

// zstd's decompression of the same chunks, into one reused buffer.
void BM_ZstdDecompress(benchmark::State& state) {
    const Bytes& plaintext = input(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    const std::size_t chunk = chunk_size_for(plaintext.size());
    std::vector<Bytes> frames;
    for (std::size_t offset = 0; offset < plaintext.size(); offset += chunk) {
        const std::size_t length = std::min(chunk, plaintext.size() - offset);
        Bytes frame(ZSTD_compressBound(length));
        // Trims the worst-case buffer to the real frame length, which the decompressor is given as
        // its input size.
        frame.resize(ZSTD_compress(frame.data(), frame.size(), plaintext.data() + offset, length, 3));
        frames.push_back(std::move(frame));
    }
    ZSTD_DCtx* zstd = ZSTD_createDCtx();
    Bytes out(plaintext.size());
    for (auto _ : state) {
        // Each call returns the bytes it wrote, which is where the next frame's output starts.
        std::size_t offset = 0;
        for (const Bytes& frame : frames)
            offset += ZSTD_decompressDCtx(zstd, out.data() + offset, out.size() - offset, frame.data(), frame.size());
        benchmark::DoNotOptimize(out.data());
    }
    ZSTD_freeDCtx(zstd);
    label(state);
}

void BM_SealThreads(benchmark::State& state) {
    // This size must match argument 0 in the registration, because label() computes throughput
    // from the argument.
    const Bytes& plaintext = input(64 << 20, static_cast<int>(state.range(1)));
    const SealOptions options{static_cast<unsigned>(state.range(2))};
    for (auto _ : state) {
        auto sealed = seal(kWorkspace, "fv", plaintext, workspace_keys(), options);
        benchmark::DoNotOptimize(sealed);
    }
    label(state);
    // Replaces the text that label() has just set; the byte count set there stays.
    state.SetLabel(std::string(state.range(1) == kCompressible ? "compressible" : "random") + ", " +
                   std::to_string(state.range(2)) + " threads");
}

// Two kinds by three sizes give six runs per benchmark.
void sizes(benchmark::internal::Benchmark* b) {
    for (int kind : {kCompressible, kRandom})
        for (std::int64_t size : {16 << 10, 1 << 20, 64 << 20}) b->Args({size, kind});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LimitZstdAesGcm)->Apply(sizes);
BENCHMARK(BM_LimitWithIdentities)->Apply(sizes);
BENCHMARK(BM_Seal)->Apply(sizes);
BENCHMARK(BM_ZstdDecompress)->Apply(sizes);
BENCHMARK(BM_Open)->Apply(sizes);
// Wall-clock time is used because the default CPU time covers only the benchmark's own thread and
// would miss work done on others.
BENCHMARK(BM_SealThreads)
    ->ArgsProduct({{64 << 20}, {kCompressible, kRandom}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
