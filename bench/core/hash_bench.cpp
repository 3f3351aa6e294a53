// Canonical tree hashes of trees of 1k, 10k and 100k entries; the chained hash of a revision of 100 changes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/hash.hpp"

namespace {

using quenlatch_protocol::Actor;
using quenlatch_protocol::Change;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Tree;

const std::string kContentId = "9b74c9897bac770ffc029102a200c5de9b74c9897bac770ffc029102a200c5de";

// Files mostly, a directory every 20 entries and a link every 50, under paths of typical depth.
Entry sample_entry(std::size_t i) {
    Entry entry;
    // The path holds a two-byte UTF-8 character, so the hash also covers non-ASCII text. Entry 100
    // becomes src/module_3/café/file_100.cpp, and the index in the file name keeps every path
    // distinct.
    entry.path = "src/module_" + std::to_string(i % 97) + "/caf\xc3\xa9/file_" + std::to_string(i) + ".cpp";
    // 31 fixed digits and one from the index make 32, so ids repeat every ten entries while paths
    // do not.
    entry.node_id = "3f2a9c0d1b7e4f56a8c9d0e1f2a3b4c" + std::to_string(i % 10);
    entry.version = "8e1d2c3b4a5f6e7d8c9b0a1f2e3d4c5" + std::to_string(i % 10);
    entry.node_version = 1 + i % 7;
    // The two special cases cannot meet: an index that leaves 1 modulo 50 is odd, and a multiple
    // of 20 is even. Entry 0 is a directory, 1 and 51 are links, 2 is a file.
    if (i % 20 == 0) {
        entry.kind = EntryKind::Directory;
        // Modes are written in decimal here: 493 is octal 0755, 511 below is 0777 and 420 is 0644.
        entry.mode = 493;
    } else if (i % 50 == 1) {
        entry.kind = EntryKind::Symlink;
        entry.mode = 511;
        entry.symlink = "../shared/target_" + std::to_string(i);
        entry.length = entry.symlink->size();
        entry.content_id = kContentId.substr(0, 32);
    } else {
        entry.mode = 420;
        entry.length = 1000 + i * 17;
        entry.content_id = kContentId;
        entry.file_version = "fv-" + std::to_string(i);
    }
    return entry;
}

void BM_CanonicalTreeHash(benchmark::State& state) {
    // Built in path order, as the store loads a tree.
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < static_cast<std::size_t>(state.range(0)); ++i) entries.push_back(sample_entry(i));
    // Index order is not path order, as module_10 sorts before module_2.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    Tree tree;
    // With the entries sorted, each one belongs at the end, so the hint spares a search per
    // insertion. The key is a copy of the path, and the entry keeps its own.
    for (auto& entry : entries) tree.emplace_hint(tree.end(), entry.path, std::move(entry));
    for (auto _ : state) benchmark::DoNotOptimize(quenlatch_core::hash::canonical_tree_hash(tree));
    // Counts entries rather than trees, so the rate can be compared across the three sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CanonicalTreeHash)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_RevisionHash100Changes(benchmark::State& state) {
    std::vector<Change> changes;
    for (std::size_t i = 0; i < 100; ++i) {
        // Indexes 2, 22, 42 and so on are never multiples of 20 and never leave 1 modulo 50, so
        // every change is to a regular file, the kind that carries a file_version.
        Entry before = sample_entry(i * 20 + 2), after = before;
        after.node_version += 1;
        after.file_version = "fv-next-" + std::to_string(i);
        changes.push_back({"write", std::move(before), std::move(after)});
    }
    const Actor actor{"default-agent", "session-1", "task-1", "rewrite the module files"};
    for (auto _ : state) {
        // The two 64-character hashes are built anew in each iteration, so that small cost is part
        // of the time.
        benchmark::DoNotOptimize(quenlatch_core::hash::revision_hash(std::string(64, 'a'), std::string(64, 'b'), 12345,
                                                                     "2026-01-02T03:04:05.123456789Z", "op-1", actor,
                                                                     changes));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RevisionHash100Changes)->Unit(benchmark::kMicrosecond);

}  // namespace
