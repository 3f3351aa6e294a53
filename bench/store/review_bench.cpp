// Listing held-back commits in a long history, and listing handoffs among a
// thousand. The history is written by direct SQL with the real hashes; the
// conflicts and handoffs through the store's own operations.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_support.hpp"
#include "chain_builder.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

namespace sqlite = quenlatch_store::sqlite;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using store_bench::Fixture;
using store_bench::must;

constexpr int kRevisions = 10'000;
constexpr int kOpenConflicts = 50;
constexpr int kHandoffs = 1'000;

// The ids refer to rows in the database under `fixture.root`, so they are kept together with the
// directory for the whole run.
struct Built {
    Fixture fixture;
    std::string newest_conflict;
    std::string oldest_handoff;
};

// 10k revisions that each rewrite "notes.txt", 50 open conflicts held back
// against revision 1, and 1,000 handoffs, each naming the 50.
const Built& built() {
    // The static's initializer runs this lambda once, on the first call; later benchmarks share
    // the same directory and ids.
    static const std::unique_ptr<Built> once = [] {
        auto made = std::make_unique<Built>();
        auto workspace = must(sqlite::Workspace::create(made->fixture.root, "file", std::nullopt));
        {
            // This scope destroys the builder and transaction, both made from the workspace's
            // connection, before that workspace is replaced below.
            auto builder = must(store_test::ChainBuilder::resume(workspace.connection()));
            auto transaction = must(sqlite::Transaction::begin(workspace.connection()));
            // The text is the head's sequence before the append, so each revision stores different
            // content. The loop ends once the head reaches 10,000.
            while (builder.head().sequence < kRevisions)
                must(builder.append({store_test::file_entry("notes.txt", std::to_string(builder.head().sequence))}));
            must(transaction.commit());
        }
        workspace = must(sqlite::Workspace::open(made->fixture.root, std::nullopt));
        const auto agent = quenlatch_protocol::Grant::agent("default-agent");
        for (int i = 0; i < kOpenConflicts; ++i) {
            CommitRequest stale;
            // The head is at 10,000 and `notes.txt` has been rewritten since revision 1, so each
            // of these writes is held back as a conflict.
            stale.base_revision = 1;
            stale.operation_id = "stale-" + std::to_string(i);
            stale.actor = {"default-agent", "bench", "conflicts", "held back"};
            const std::string text = "candidate " + std::to_string(i);
            stale.operations.push_back(op::Write{"notes.txt", {text.begin(), text.end()}, 0644});
            const auto receipt = must(workspace.commit(stale, agent));
            // std::get throws if the commit had any other outcome, so a fixture with too few
            // conflicts is never measured. Each pass overwrites the id, leaving that of
            // `stale-49`.
            made->newest_conflict = std::get<CommitOutcome::Conflict>(receipt.outcome).conflict.conflict_id;
        }
        auto transaction = must(sqlite::Transaction::begin(workspace.connection()));
        for (int i = 0; i < kHandoffs; ++i) {
            const auto handoff =
                must(workspace.create_handoff("objective " + std::to_string(i), 1, kRevisions, "ctest", "resume"));
            if (i == 0) made->oldest_handoff = handoff.handoff_id;
        }
        must(transaction.commit());
        // Moves the write-ahead log into the database file and empties it, so the benchmarks do
        // not read through a long log. It must follow the commit, since SQLite refuses a
        // checkpoint inside a write transaction.
        must(workspace.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        return made;
    }();
    return *once;
}

sqlite::Workspace opened() { return must(sqlite::Workspace::open(built().fixture.root, std::nullopt)); }

void BM_Conflicts_50Open_10kRevisions(benchmark::State& state) {
    // The first call may also build the whole fixture; before the loop, neither that nor the
    // opening is timed.
    auto workspace = opened();
    for (auto _ : state) benchmark::DoNotOptimize(must(workspace.conflicts()).size());
}
BENCHMARK(BM_Conflicts_50Open_10kRevisions)->Unit(benchmark::kMicrosecond);

// One conflict loaded with its candidate opened.
void BM_ConflictInspect_50Open_10kRevisions(benchmark::State& state) {
    auto workspace = opened();
    // `opened()` has already built the fixture, so `built()` here only returns the finished
    // object.
    for (auto _ : state)
        benchmark::DoNotOptimize(must(workspace.conflict(built().newest_conflict)).candidate.has_value());
}
BENCHMARK(BM_ConflictInspect_50Open_10kRevisions)->Unit(benchmark::kMicrosecond);

// The newest `limit` handoffs: every stored one is read to order them.
void BM_Handoffs_Newest_1kStored(benchmark::State& state) {
    auto workspace = opened();
    for (auto _ : state)
        benchmark::DoNotOptimize(must(workspace.handoffs(std::nullopt, static_cast<std::uint64_t>(state.range(0)))));
}
// A limit of 1000 equals kHandoffs and returns them all; against 50, the difference is the cost of
// returning more.
BENCHMARK(BM_Handoffs_Newest_1kStored)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Handoffs_ById_1kStored(benchmark::State& state) {
    auto workspace = opened();
    // The id is that of the first handoff created, the last one a newest-first search would reach.
    for (auto _ : state) benchmark::DoNotOptimize(must(workspace.handoffs(built().oldest_handoff, 50)).size());
}
BENCHMARK(BM_Handoffs_ById_1kStored)->Unit(benchmark::kMicrosecond);

}  // namespace
