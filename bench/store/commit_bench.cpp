// The commit of one 1 KiB inline write into trees of 1k, 10k and 100k
// entries, and a 256 MiB resumable upload in 1 MiB parts; each on a real
// workspace file. The tree fixtures are written as one revision by direct SQL.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "chain_builder.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

namespace sqlite = quenlatch_store::sqlite;
namespace op = quenlatch_protocol::op;
using store_bench::Fixture;
using store_bench::must;

constexpr int kDirectories = 100;
// The first files are memory documents (".md"), which every commit that
// writes one also indexes; the others are not (".dat").
constexpr int kMemoryDocuments = 16;

std::string directory_name(int directory) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", directory);
    return name;
}

std::string file_name(int file) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%06d.%s", file, file < kMemoryDocuments ? "md" : "dat");
    return directory_name(file % kDirectories) + name;
}

// A workspace whose head holds `entries` entries: 100 directories and files spread over them.
const Fixture& tree_fixture(int entries) {
    static std::map<int, std::unique_ptr<Fixture>> built;
    auto& slot = built[entries];
    if (slot) return *slot;
    slot = std::make_unique<Fixture>();
    auto workspace = must(sqlite::Workspace::create(slot->root, "file", std::nullopt));
    auto builder = must(store_test::ChainBuilder::resume(workspace.connection()));
    std::vector<quenlatch_protocol::Entry> writes;
    for (int d = 0; d < kDirectories; ++d) writes.push_back(store_test::dir_entry(directory_name(d)));
    for (int f = 0; f + kDirectories < entries; ++f) writes.push_back(store_test::file_entry(file_name(f), "v0"));
    auto transaction = must(sqlite::Transaction::begin(workspace.connection()));
    must(builder.append(writes));
    must(transaction.commit());
    must(workspace.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    return *slot;
}

double percentile(std::vector<double> sorted, double fraction) {
    std::sort(sorted.begin(), sorted.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[index];
}

// Each iteration rewrites one existing file, chosen at random, with new
// bytes: a plain file, or with a second argument of 1 a memory document.
// p50 and p99 are of the iterations of the final run.
void BM_CommitOneInlineWrite(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const bool memory_document = state.range(1) == 1;
    auto workspace = must(sqlite::Workspace::open(tree_fixture(entries).root, std::nullopt));
    std::mt19937 random(11);
    const auto grant = quenlatch_protocol::Grant::agent("default-agent");
    std::uint64_t base = must(workspace.status()).head_revision;
    static std::uint64_t serial = 0;  // operation ids stay unique across runs on one fixture
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const std::string id = std::to_string(++serial);
        quenlatch_protocol::CommitRequest request;
        request.base_revision = base;
        request.operation_id = "bench-" + id;
        request.actor = quenlatch_protocol::Actor{"default-agent", "bench", "", ""};
        quenlatch_protocol::Bytes bytes(1024, static_cast<std::uint8_t>('a' + serial % 26));
        std::copy(id.begin(), id.end(), bytes.begin());
        const int file = memory_document
                             ? static_cast<int>(random() % kMemoryDocuments)
                             : kMemoryDocuments + static_cast<int>(random() % static_cast<unsigned>(
                                                                       entries - kDirectories - kMemoryDocuments));
        request.operations.push_back(op::Write{file_name(file), std::move(bytes), 0644});

        const auto start = std::chrono::steady_clock::now();
        const auto receipt = must(workspace.commit(std::move(request), grant));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        milliseconds.push_back(elapsed.count() * 1000);
        base = std::get<quenlatch_protocol::CommitOutcome::Committed>(receipt.outcome).revision.sequence;
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["commits_per_s"] = benchmark::Counter(static_cast<double>(milliseconds.size()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CommitOneInlineWrite)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// begin, 256 parts of 1 MiB, seal; each iteration in a new workspace. The
// peak resident size is the process's: run this benchmark alone to read it.
void BM_Upload256MiB(benchmark::State& state) {
    constexpr std::uint32_t kParts = 256;
    constexpr std::size_t kPartSize = 1 << 20;
    // Random bytes, which no compression shrinks; each part made distinct by its index.
    std::vector<std::uint8_t> part(kPartSize);
    std::mt19937_64 random(5);
    for (auto& byte : part) byte = static_cast<std::uint8_t>(random());
    // Kept to the end, so that closing and removing them stays out of the timing.
    std::vector<std::unique_ptr<Fixture>> fixtures;
    std::vector<sqlite::Workspace> workspaces;
    for (auto _ : state) {
        state.PauseTiming();
        fixtures.push_back(std::make_unique<Fixture>());
        auto& workspace =
            workspaces.emplace_back(must(sqlite::Workspace::create(fixtures.back()->root, "file", std::nullopt)));
        state.ResumeTiming();
        const auto upload = must(workspace.begin_upload(std::uint64_t{kParts} * kPartSize, std::nullopt));
        for (std::uint32_t index = 0; index < kParts; ++index) {
            std::memcpy(part.data(), &index, sizeof index);
            must(workspace.upload_part(upload.upload_id, index, part));
        }
        benchmark::DoNotOptimize(must(workspace.seal_upload(upload.upload_id)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kParts * kPartSize));
    workspaces.clear();  // closed before their directories go
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_Upload256MiB)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
