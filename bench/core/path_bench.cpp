#include "core/path.hpp"

#include <benchmark/benchmark.h>

#include <string_view>

namespace {

void run(benchmark::State& state, std::string_view input) {
    for (auto _ : state) {
        auto result = quenlatch_core::path::canonical_path(input);
        benchmark::DoNotOptimize(result);
    }
}

void BM_CanonicalPathAscii(benchmark::State& state) { run(state, "src/module/sub/file_name.cpp"); }

// Decomposed accents: every such component goes through composition.
void BM_CanonicalPathNeedsNfc(benchmark::State& state) { run(state, "docs/re\u0301sume\u0301/cafe\u0301/notes.md"); }

// Non-ASCII but already composed: normalised, and comes back unchanged.
void BM_CanonicalPathAlreadyNfc(benchmark::State& state) { run(state, "docs/r\u00e9sum\u00e9/caf\u00e9/notes.md"); }

BENCHMARK(BM_CanonicalPathAscii);
BENCHMARK(BM_CanonicalPathNeedsNfc);
BENCHMARK(BM_CanonicalPathAlreadyNfc);

}  // namespace
