// Opening a workspace (whole-chain verification) and status on large
// histories. The histories are written by direct SQL with the real hashes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "bench_support.hpp"
#include "chain_builder.hpp"
#include "core/hash.hpp"
#include "store/sqlite/history/history.hpp"
#include "store/sqlite/tree/tree_hash.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

namespace sqlite = quenlatch_store::sqlite;
using store_bench::Fixture;
using store_bench::must;
using store_test::ChainBuilder;
using store_test::file_entry;

std::string file_name(int directory, int file) {
    char name[48];
    std::snprintf(name, sizeof name, "src/module-%03d/file-%05d.txt", directory, file);
    return name;
}

// How a fixture history is shaped.
enum class Shape {
    // One revision writes `entries` files; each later one rewrites `changes` of them, chosen at random.
    RewriteRandom,
    // Every revision adds `changes` new files after all existing paths (a growing log).
    AppendNew,
};


const Fixture& fixture(Shape shape, int revisions, int entries, int changes) {
    static std::map<std::tuple<Shape, int, int, int>, std::unique_ptr<Fixture>> built;
    auto& slot = built[{shape, revisions, entries, changes}];
    if (slot) return *slot;
    slot = std::make_unique<Fixture>();
    auto workspace = must(sqlite::Workspace::create(slot->root, "file", std::nullopt));
    auto builder = must(ChainBuilder::resume(workspace.connection()));
    auto transaction = must(sqlite::Transaction::begin(workspace.connection()));
    std::mt19937 random(7);
    int next_file = 0;
    if (shape == Shape::RewriteRandom) {
        std::vector<quenlatch_protocol::Entry> writes;
        for (; next_file < entries; ++next_file) writes.push_back(file_entry(file_name(next_file % 50, next_file), "v0"));
        must(builder.append(writes));
    }
    while (builder.head().sequence < static_cast<std::uint64_t>(revisions)) {
        std::vector<quenlatch_protocol::Entry> writes;
        std::set<int> chosen;
        const std::string seed = "v" + std::to_string(builder.head().sequence);
        for (int i = 0; i < changes; ++i) {
            if (shape == Shape::RewriteRandom) {
                int file = static_cast<int>(random() % static_cast<unsigned>(entries));
                while (!chosen.insert(file).second) file = (file + 1) % entries;
                writes.push_back(file_entry(file_name(file % 50, file), seed + "." + std::to_string(i)));
            } else {
                writes.push_back(file_entry("log/" + file_name(0, next_file), seed));
                ++next_file;
            }
        }
        must(builder.append(writes));
    }
    must(transaction.commit());
    must(workspace.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    return *slot;
}

void open_workspace(benchmark::State& state, const Fixture& fixture) {
    for (auto _ : state) {
        auto workspace = must(sqlite::Workspace::open(fixture.root, std::nullopt));
        benchmark::DoNotOptimize(workspace.id());
    }
}

void BM_Open_1kRevisions_1kEntries_RandomRewrites(benchmark::State& state) {
    open_workspace(state, fixture(Shape::RewriteRandom, 1000, 1000, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Open_1kRevisions_1kEntries_RandomRewrites)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Open_10kRevisions_10Changes_AppendNew(benchmark::State& state) {
    open_workspace(state, fixture(Shape::AppendNew, 10000, 0, 10));
}
BENCHMARK(BM_Open_10kRevisions_10Changes_AppendNew)->Unit(benchmark::kMillisecond);

void BM_Open_10kRevisions_10Changes_RandomRewritesOf1k(benchmark::State& state) {
    open_workspace(state, fixture(Shape::RewriteRandom, 10000, 1000, 10));
}
BENCHMARK(BM_Open_10kRevisions_10Changes_RandomRewritesOf1k)->Unit(benchmark::kMillisecond);

// The shape of the daemon's cold start at 10k revisions (peer_bench): each
// revision rewrites one of ten files, so the cost is per revision, not per entry.
void BM_Open_10kRevisions_1Change_RewritesOf10(benchmark::State& state) {
    open_workspace(state, fixture(Shape::RewriteRandom, 10000, 10, 1));
}
BENCHMARK(BM_Open_10kRevisions_1Change_RewritesOf10)->Unit(benchmark::kMillisecond);

// The same open followed by the first status, as the daemon's first command runs them.
void BM_OpenAndFirstStatus_10kRevisions_1Change_RewritesOf10(benchmark::State& state) {
    const auto& built = fixture(Shape::RewriteRandom, 10000, 10, 1);
    for (auto _ : state) {
        auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
        benchmark::DoNotOptimize(must(workspace.status()).tree_hash);
    }
}
BENCHMARK(BM_OpenAndFirstStatus_10kRevisions_1Change_RewritesOf10)->Unit(benchmark::kMillisecond);

// The newest 50 revisions of 1k and of 10k: the cost should not grow with the history.
void BM_NewestRevisions50(benchmark::State& state) {
    auto workspace = must(sqlite::Workspace::open(
        fixture(Shape::RewriteRandom, static_cast<int>(state.range(0)), 1000, 1).root, std::nullopt));
    for (auto _ : state) benchmark::DoNotOptimize(must(workspace.revisions(50)));
}
BENCHMARK(BM_NewestRevisions50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// `list` in a tree of 1k and of 100k files (50 directories of 20 or of
// 2000): of one file (second argument 0), whose cost should not grow with the
// tree, and of one whole directory (1), whose cost should grow with it alone.
// Each list checks the chain's tip first, as status does.
void BM_ListPath(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    // The head rewrites one file: a status decodes the head's changes, and those of the first write are many.
    auto workspace = must(sqlite::Workspace::open(fixture(Shape::RewriteRandom, 2, entries, 1).root, std::nullopt));
    const std::string path = state.range(1) == 0 ? file_name(7, 7) : "src/module-007";
    must(workspace.status());  // the head tree's hash is known from here on, as in a warm daemon
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto found = must(workspace.list(path, std::nullopt));
        listed = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListPath)->Args({1000, 0})->Args({100000, 0})->Args({1000, 1})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Status_100kEntries(benchmark::State& state) {
    const auto& built = fixture(Shape::AppendNew, 10000, 0, 10);
    auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
    for (auto _ : state) benchmark::DoNotOptimize(must(workspace.status()).tree_hash);
}
BENCHMARK(BM_Status_100kEntries)->Unit(benchmark::kMillisecond);

// The parts of opening the 10k-revision history, one by one.
void BM_Part_ReadHistoryRows(benchmark::State& state) {
    const auto& built = fixture(Shape::AppendNew, 10000, 0, 10);
    auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
    for (auto _ : state) {
        auto statement = must(workspace.connection().prepare("SELECT " + std::string(sqlite::kRevisionColumns) +
                                                             " FROM revisions ORDER BY sequence ASC"));
        std::size_t bytes = 0;
        while (must(statement.step())) bytes += must(sqlite::read_revision_row(statement)).changes.size();
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = static_cast<double>(bytes);
    }
}
BENCHMARK(BM_Part_ReadHistoryRows)->Unit(benchmark::kMillisecond);

void BM_Part_DecodeChangesStreamed(benchmark::State& state) {
    const auto& built = fixture(Shape::AppendNew, 10000, 0, 10);
    auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
    std::vector<std::string> texts;
    auto statement = must(workspace.connection().prepare("SELECT changes FROM revisions"));
    while (must(statement.step())) texts.emplace_back(must(statement.text(0)));
    for (auto _ : state)
        for (const auto& text : texts)
            benchmark::DoNotOptimize(must(quenlatch_protocol::json::from_text<std::vector<quenlatch_protocol::Change>>(text)).size());
}
BENCHMARK(BM_Part_DecodeChangesStreamed)->Unit(benchmark::kMillisecond);

void BM_Part_RevisionHashes(benchmark::State& state) {
    const auto& built = fixture(Shape::AppendNew, 10000, 0, 10);
    auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
    const auto revisions = must(sqlite::all_revisions(workspace.connection()));
    for (auto _ : state)
        for (const auto& r : revisions)
            benchmark::DoNotOptimize(quenlatch_core::hash::revision_hash(r.parent_hash, r.tree_hash, r.sequence,
                                                                         r.timestamp, r.operation_id, r.actor,
                                                                         r.changes));
}
BENCHMARK(BM_Part_RevisionHashes)->Unit(benchmark::kMillisecond);

void BM_Part_ReplayedTreeHashes(benchmark::State& state) {
    const auto& built = fixture(Shape::AppendNew, 10000, 0, 10);
    auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
    const auto revisions = must(sqlite::all_revisions(workspace.connection()));
    for (auto _ : state) {
        sqlite::ReplayedTreeHash tree;
        for (const auto& revision : revisions) {
            for (const auto& change : revision.changes) {
                if (change.before) tree.remove(change.before->path);
                if (change.after) tree.put(*change.after);
            }
            benchmark::DoNotOptimize(tree.hash());
        }
    }
}
BENCHMARK(BM_Part_ReplayedTreeHashes)->Unit(benchmark::kMillisecond);

void BM_Part_StoredTreeHash100k(benchmark::State& state) {
    const auto& built = fixture(Shape::AppendNew, 10000, 0, 10);
    auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
    for (auto _ : state) benchmark::DoNotOptimize(must(sqlite::stored_tree_hash(workspace.connection(), 10000)));
}
BENCHMARK(BM_Part_StoredTreeHash100k)->Unit(benchmark::kMillisecond);

// For comparison: the replay re-hashing its whole tree after every revision.
void BM_NaiveReplay_1kRevisions_1kEntries(benchmark::State& state) {
    const auto& built = fixture(Shape::RewriteRandom, 1000, 1000, 1);
    auto workspace = must(sqlite::Workspace::open(built.root, std::nullopt));
    const auto revisions = must(sqlite::all_revisions(workspace.connection()));
    for (auto _ : state) {
        quenlatch_protocol::Tree tree;
        for (const auto& revision : revisions) {
            for (const auto& change : revision.changes) {
                if (change.before) tree.erase(change.before->path);
                if (change.after) tree.insert_or_assign(change.after->path, *change.after);
            }
            benchmark::DoNotOptimize(quenlatch_core::hash::canonical_tree_hash(tree));
        }
    }
}
BENCHMARK(BM_NaiveReplay_1kRevisions_1kEntries)->Unit(benchmark::kMillisecond);

}  // namespace
