// The side-by-side diff at its largest aligned size (400 × 400 lines, the
// 160,000-cell limit) and the positional pairing of two 20,000-line files.

#include <benchmark/benchmark.h>

#include <string>

#include "text/line_diff.hpp"

namespace {

// Lines of ordinary source width; every seventh differs between the sides.
std::string sourceText(std::size_t lines, bool agent) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += "    const auto value" + std::to_string(i) + " = compute(input, " + std::to_string(i % 97) + ");";
    if (agent && i % 7 == 0) {
      text += " // changed";
    }
    text += '\n';
  }
  return text;
}

void BM_AlignedAtTheCellLimit(benchmark::State& state) {
  // 399 lines and a final line feed: 400 lines a side.
  const std::string local = sourceText(399, false);
  const std::string agent = sourceText(399, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(olto_app::text::lineDiff(local, agent));
  }
}
BENCHMARK(BM_AlignedAtTheCellLimit)->Unit(benchmark::kMillisecond);

void BM_PositionalTwentyThousandLines(benchmark::State& state) {
  const std::string local = sourceText(20'000, false);
  const std::string agent = sourceText(20'000, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(olto_app::text::lineDiff(local, agent));
  }
}
BENCHMARK(BM_PositionalTwentyThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
