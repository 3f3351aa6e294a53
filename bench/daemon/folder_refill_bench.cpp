// The refill of a folder after an undo, as users have it: the built
// olto-drive, its daemon started by `mount` with its default settings, in
// both kinds of folder. N small files are copied into the folder with
// `cp -r` and committed (`sync`), the directory is then removed in one step
// and committed, and `undo` of that removal brings it back: the figure is
// from the start of `undo` until the folder holds all N files again, beside
//   - the forward commit of the same files: `cp -r` into the folder and the
//     `sync` that commits them;
//   - `cp -r` of them into a plain directory.
// Goal: the refill costs about what the forward commit costs.
// N is 1,000 and 10,000; OLTO_BENCH_REFILL_LARGE=1 adds 50,000.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/drive.hpp"
#include "support/remove_tree.hpp"
#include "support/rounds.hpp"
#include "store/mount/marker.hpp"

namespace {

using namespace bench_support;

constexpr int kRounds = 3;

std::size_t entries_in(const fs::path& directory) {
    std::error_code error;
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (!entry.path().filename().string().starts_with("._")) ++found;
    return found;
}

void fill(const fs::path& directory, long files) {
    fs::create_directories(directory);
    for (long i = 0; i < files; ++i) std::ofstream(directory / ("f" + std::to_string(i))) << "file " << i << "\n";
}

double copied(const fs::path& from, const fs::path& to) {
    const auto start = Clock::now();
    run({"cp", "-r", from.string(), to.string()});
    return milliseconds_since(start);
}

void BM_RefillAfterUndo(benchmark::State& state) {
    const bool native = state.range(0) != 0;
    const long files = state.range(1);
    const fs::path root = bench_root("qlrf");
    const fs::path folder = root / "Drive";
    const fs::path staged = root / "staged" / "d";
    fill(staged, files);
    Drive drive(root);
    drive.mount(folder, native);
    const fs::path kept = native ? quenlatch_store::mount::native_backing(drive.workspace, folder) : folder;
    fs::create_directories(folder / "node_modules");  // never published: where a removal goes in one step
    const std::string kind = native ? "native mount" : "synchronized folder";
    const std::string what = std::to_string(files) + " files, " + kind;
    Rounds against_forward("refill after undo, " + what, "ms", "forward commit");
    Rounds against_copy("refill after undo, " + what, "ms", "cp -r");
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string name = "r" + std::to_string(round);
            const double forward = copied(staged, folder / name) +
                                   drive({"sync", "--destination", folder.string()});
            fs::rename(folder / name, folder / "node_modules" / name);
            drive({"sync", "--destination", folder.string()});
            const auto start = Clock::now();
            drive({"undo", "--revision", std::to_string(drive.head())});
            while (entries_in(kept / name) < static_cast<std::size_t>(files)) {
                if (milliseconds_since(start) > 600'000) give_up("waiting for the refill");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const double refill = milliseconds_since(start);
            const fs::path plain = root / ("plain-" + name);
            const double copy = copied(staged, plain);
            remove_tree(plain);
            // Gone before the next round, so that a mount's helper holds none of them open.
            fs::rename(folder / name, folder / "node_modules" / (name + "-refilled"));
            drive({"sync", "--destination", folder.string()});
            remove_tree(folder / "node_modules");
            fs::create_directories(folder / "node_modules");
            against_forward.add(refill, forward);
            against_copy.add(refill, copy);
        }
    }
    against_forward.print();
    against_copy.print();
    state.counters["refill_ms"] = against_forward.ours_median();
    state.counters["forward_ms"] = against_forward.peer_median();
    state.counters["cp_ms"] = against_copy.peer_median();
    state.counters["refill_files_per_s"] = static_cast<double>(files) * 1000.0 / against_forward.ours_median();
}

void Sizes(benchmark::internal::Benchmark* bench) {
    const bool large = std::getenv("OLTO_BENCH_REFILL_LARGE") != nullptr;
    for (const long native : {0L, 1L})
        for (const long files : {1'000L, 10'000L, 50'000L})
            if (files < 50'000 || large) bench->Args({native, files});
}
BENCHMARK(BM_RefillAfterUndo)->Apply(Sizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
