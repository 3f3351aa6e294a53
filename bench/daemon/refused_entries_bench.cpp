// A burst whose entries the folder's actor may not all commit, as users have
// it: the built olto-drive, its daemon started by `mount --destination` with
// the default actor (an agent without the right to change agent
// instructions) and its default quiet period. N folders, each holding
// `AGENTS.md` (refused) and `ok.txt`, are moved into the folder at once and
// committed by `sync`: the revisions the burst made (`revisions`), the seconds
// from the move to the end of the sync (`seconds`), and the revisions the same
// burst makes without `AGENTS.md` (`revisions_without_refused`), which is what
// the batches of 100 operations give. Goal: `revisions` no more than that.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "support/drive.hpp"

namespace {

using namespace bench_support;

// `folders` folders under `where`, each with ok.txt and, with `refused`, AGENTS.md.
void fill(const fs::path& where, long folders, bool refused) {
    for (long i = 0; i < folders; ++i) {
        const fs::path directory = where / ("p" + std::to_string(i));
        fs::create_directories(directory);
        std::ofstream(directory / "ok.txt") << "ok " << i << "\n";
        if (refused) std::ofstream(directory / "AGENTS.md") << "# agents " << i << "\n";
    }
}

struct Burst {
    std::uint64_t revisions = 0;
    double seconds = 0;
};

Burst commit_burst(long folders, bool refused) {
    const fs::path root = bench_root("qlre");
    Burst burst;
    {
        Drive drive(root);
        const fs::path folder = root / "Drive";
        drive.mount(folder);
        const fs::path staged = root / "staged";
        fill(staged, folders, refused);
        wait_until_idle(drive.daemon());
        const std::uint64_t before = drive.head();
        const auto start = Clock::now();
        fs::rename(staged, folder / "projects");
        drive({"sync", "--destination", folder.string()});
        burst.seconds = milliseconds_since(start) / 1000;
        wait_until_idle(drive.daemon());
        burst.revisions = drive.head() - before;
        drive.stop();
    }
    remove_tree(root);
    return burst;
}

void BM_BurstWithRefusedInstructions(benchmark::State& state) {
    const long folders = state.range(0);
    Burst with, without;
    for (auto _ : state) {
        with = commit_burst(folders, true);
        without = commit_burst(folders, false);
    }
    std::printf("%ld folders with AGENTS.md and ok.txt: %llu revisions in %.1f s; without AGENTS.md: %llu revisions "
                "in %.1f s\n",
                folders, static_cast<unsigned long long>(with.revisions), with.seconds,
                static_cast<unsigned long long>(without.revisions), without.seconds);
    state.counters["revisions"] = static_cast<double>(with.revisions);
    state.counters["seconds"] = with.seconds;
    state.counters["revisions_without_refused"] = static_cast<double>(without.revisions);
    state.counters["seconds_without_refused"] = without.seconds;
}
BENCHMARK(BM_BurstWithRefusedInstructions)->Arg(200)->Arg(2000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
