// plan() over trees of 1k, 10k and 100k entries: one write, 100 writes, and
// a recursive move of a 10k-entry subtree. Time covers the call alone (the
// caller's copies of the trees are made outside it); the counters give the
// heap the call takes at its peak above what it was handed, and its
// allocations. Reference rows: the tree hash every plan must compute, and
// what copying and destroying a tree costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "core/planner/plan.hpp"
#include "heap_counter.hpp"

namespace {

namespace planner = quenlatch_core::planner;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Operation;
using quenlatch_protocol::Tree;

// With the directory itself, a full module makes 100 entries.
constexpr std::size_t kFilesPerDirectory = 99;

// Pseudo-random digits that depend only on the seed, so every run builds the same trees. Adding 1
// keeps seed 0 from starting the mixing at zero, where it would stay and give nothing but '0';
// with it, the string for seed 0 begins with '9'.
std::string hex(std::size_t seed, std::size_t width) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(width, '0');
    std::size_t x = seed * 0x9e3779b97f4a7c15ULL + 1;
    for (auto& c : out) {
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ULL;
        c = kDigits[x & 15];
    }
    return out;
}

Entry entry_at(std::string path, EntryKind kind, std::size_t seed) {
    Entry entry;
    entry.node_id = hex(seed, 32);
    entry.version = hex(seed + 1, 32);
    entry.node_version = 1 + seed % 5;
    entry.kind = kind;
    if (kind == EntryKind::Directory) {
        entry.mode = 0755;
    } else {
        entry.mode = 0644;
        entry.length = 1000 + seed % 5000;
        entry.content_id = hex(seed + 2, 64);
        entry.file_version = hex(seed + 3, 32);
    }
    entry.path = std::move(path);
    return entry;
}

// `root`, directories below it and 99 files in each, until the tree holds `total` entries.
void add_subtree(Tree& tree, const std::string& root, std::size_t total) {
    // The tree's size before each insertion serves as the seed, so it differs from entry to entry,
    // across subtrees too.
    tree.emplace(root, entry_at(root, EntryKind::Directory, tree.size()));
    // `total` is compared with the size of the whole tree, not of this subtree. From an empty tree
    // and a total of 1000, the root and nine full modules make 901 entries, then module_9 gets its
    // directory and 98 files.
    for (std::size_t d = 0; tree.size() < total; ++d) {
        const std::string directory = root + "/module_" + std::to_string(d);
        tree.emplace(directory, entry_at(directory, EntryKind::Directory, tree.size()));
        for (std::size_t f = 0; f < kFilesPerDirectory && tree.size() < total; ++f) {
            std::string path = directory + "/source_file_" + std::to_string(f) + ".cpp";
            tree.emplace(path, entry_at(path, EntryKind::File, tree.size()));
        }
    }
}

// `entries` in all, the first `moved_subtree` of them below "vendor".
Tree workspace(std::size_t entries, std::size_t moved_subtree = 0) {
    Tree tree;
    if (moved_subtree > 0) add_subtree(tree, "vendor", moved_subtree);
    // "vendor" is already counted in the tree's size, so "src" only fills what is left: 11000
    // entries with 10000 moved leave 1000 here.
    add_subtree(tree, "src", entries);
    return tree;
}

// Spreads the writes over module_0 to module_9, all of which exist even in the 1000-entry tree.
// The new_ prefix keeps the paths clear of the source_file_ names, so each write adds a file.
Operation new_file(std::size_t i) {
    return op::Write{"src/module_" + std::to_string(i % 10) + "/new_" + std::to_string(i) + ".cpp",
                     quenlatch_protocol::Bytes(512, 'x'), 0644};
}

// Builds a request made against the current head: base revision and head sequence are both 41, and
// both trees are copies of the same one. Those copies are why run_plans calls this before it
// starts measuring.
planner::PlanInput input_for(const Tree& tree, const std::vector<Operation>& operations) {
    planner::PlanInput input;
    input.request.base_revision = 41;
    input.request.operation_id = "5b0c2a9e-8d5f-4f4e-9a51-0c7e1f2d3a4b";
    input.request.actor = {"default-agent", "session-1", "task-1", "bench"};
    input.request.operations = operations;
    input.head_hash = hex(7, 64);
    input.timestamp = "2026-01-02T03:04:05.123456789Z";
    input.head_sequence = 41;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        // Identities are keyed by the operation's position in the request, and only writes get
        // one; a move leaves its index absent.
        if (const auto* write = std::get_if<op::Write>(&operations[i]))
            input.identities[i] = {hex(i + 100, 64), hex(i + 200, 32), write->bytes.size()};
    }
    input.base_tree = tree;
    input.head_tree = tree;
    return input;
}

void run_plans(benchmark::State& state, const Tree& tree, const std::vector<Operation>& operations) {
    std::int64_t peak = 0;
    std::int64_t allocations = 0;
    for (auto _ : state) {
        auto input = input_for(tree, operations);
        // The order matters: the input already exists, so its trees fall within the baseline, and
        // the peak restarts from that level. The difference taken after the call is then only what
        // planning added.
        heap_counter::reset_peak();
        const auto baseline = heap_counter::current_bytes();
        const auto allocations_before = heap_counter::allocations();
        const auto start = std::chrono::steady_clock::now();
        auto result = planner::plan(std::move(input));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        // The peak is the largest over all iterations, while the allocation count below is that of
        // the last one.
        peak = std::max(peak, heap_counter::peak_bytes() - baseline);
        allocations = heap_counter::allocations() - allocations_before;
        // Checked after the clock and counters are read, so it costs the result nothing. A plan
        // that fails or ends in another outcome would give a misleading time, so the run is marked
        // as an error; the break is needed because SkipWithError does not leave the loop.
        if (!result || !std::holds_alternative<planner::PlanOutcome::Apply>(*result)) {
            state.SkipWithError("the plan did not apply");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_PlanOneWrite(benchmark::State& state) {
    run_plans(state, workspace(static_cast<std::size_t>(state.range(0))), {new_file(0)});
}

void BM_PlanHundredWrites(benchmark::State& state) {
    std::vector<Operation> operations;
    // Ten new files for each of the ten modules.
    for (std::size_t i = 0; i < 100; ++i) operations.push_back(new_file(i));
    run_plans(state, workspace(static_cast<std::size_t>(state.range(0))), operations);
}

// The argument counts every entry, the 10k of the moved subtree included.
void BM_PlanMoveSubtree(benchmark::State& state) {
    constexpr std::size_t kSubtree = 10000;
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    // Nothing in the tree is called "third_party", so the destination is free.
    run_plans(state, workspace(entries, kSubtree), {op::Move{"vendor", "third_party"}});
}

void BM_TreeHash(benchmark::State& state) {
    const Tree tree = workspace(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quenlatch_core::hash::canonical_tree_hash(tree));
}

void BM_TreeCopy(benchmark::State& state) {
    const Tree tree = workspace(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Tree copy = tree;
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        // Emptied while the clock is stopped, so the destructor at the end of the scope has no
        // entries left to free on timed ground.
        copy.clear();
        state.ResumeTiming();
    }
}

void BM_TreeDestroy(benchmark::State& state) {
    const Tree tree = workspace(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Tree copy = tree;
        state.ResumeTiming();
        // The reverse of BM_TreeCopy: the copy is made with the clock stopped, and an explicit
        // clear puts the freeing of the entries inside the timed part.
        copy.clear();
        benchmark::DoNotOptimize(copy);
    }
}

}  // namespace

// UseManualTime is required for the three plan benchmarks, as it makes the library use the times
// run_plans sets; without it, copying the trees would be counted.
BENCHMARK(BM_PlanOneWrite)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanHundredWrites)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Sizes start at 11000 because the moved subtree alone takes 10000 entries.
BENCHMARK(BM_PlanMoveSubtree)->Arg(11000)->Arg(20000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeHash)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeCopy)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeDestroy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
