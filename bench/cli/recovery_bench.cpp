// `olto-drive recovery export` end to end (a new process: open the
// workspace, draw a key, Argon2id, seal, write the envelope), beside the
// parts in this process: the Argon2id derivation alone, sealing and opening
// an envelope. Argon2id's share of the export is the ratio of their times.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/argon2id.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "crypto/recovery/envelope.hpp"
#include "support/must.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using bench_support::must;
using quenlatch_crypto::keys::WorkspaceKeys;
using quenlatch_crypto::recovery::RecoveryKey;

constexpr std::string_view kWorkspaceId = "0b5e9a4c-3f21-4d6e-9a7b-2c8d1e0f4a63";

// Setup and clean-up sit outside the loop, so the time reported covers the export command alone.
// The workspace is made once by `init` and reused, and remove_tree runs after the last iteration,
// since each export needs the workspace in place.
void BM_RecoveryExportCommand(benchmark::State& state) {
    const fs::path root = bench_support::bench_root("qlrb");
    ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
    const std::string program = OLTO_DRIVE_BINARY;
    const std::string workspace = (root / "ws").string();
    bench_support::run({program, "-w", workspace, "init"});
    for (auto _ : state)
        bench_support::run({program, "-w", workspace, "recovery", "export", "--output", (root / "copy.json").string()});
    bench_support::remove_tree(root);
}

// Key and salt are fixed before the loop, so every iteration repeats the same derivation and
// drawing the key costs nothing here.
void BM_Argon2idDerivation(benchmark::State& state) {
    const RecoveryKey key = must(RecoveryKey::generate());
    const std::uint8_t salt[16] = {};
    for (auto _ : state) benchmark::DoNotOptimize(quenlatch_crypto::argon2id(key.bytes(), salt));
}

void BM_SealEnvelope(benchmark::State& state) {
    const RecoveryKey key = must(RecoveryKey::generate());
    const WorkspaceKeys keys = WorkspaceKeys::generate();
    for (auto _ : state)
        benchmark::DoNotOptimize(must(quenlatch_crypto::recovery::seal_workspace_keys_with_recovery(keys, key, kWorkspaceId)));
}

void BM_OpenEnvelope(benchmark::State& state) {
    const RecoveryKey key = must(RecoveryKey::generate());
    // Sealed once, ahead of the loop, with the key the loop opens it with. A key drawn separately
    // for opening would not match the envelope.
    const auto envelope =
        must(quenlatch_crypto::recovery::seal_workspace_keys_with_recovery(WorkspaceKeys::generate(), key, kWorkspaceId));
    for (auto _ : state)
        benchmark::DoNotOptimize(must(quenlatch_crypto::recovery::unseal_workspace_keys_with_recovery(envelope, key)));
}

void BM_ParseWords(benchmark::State& state) {
    const RecoveryKey key = must(RecoveryKey::generate());
    // The string holds its own copy of the words, so the loop does not depend on how long the
    // object returned by to_mnemonic() lives.
    const std::string words(key.to_mnemonic().view());
    for (auto _ : state) benchmark::DoNotOptimize(must(RecoveryKey::parse(words)));
}

// A fixed count replaces the library's own search for one, so the four slow benchmarks run exactly
// 20 timed iterations each. BM_ParseWords sets no count and leaves that choice to the library.
BENCHMARK(BM_RecoveryExportCommand)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Argon2idDerivation)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SealEnvelope)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenEnvelope)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ParseWords)->Unit(benchmark::kMicrosecond);

}  // namespace
