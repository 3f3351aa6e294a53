// `olto-drive write` of one small file, a new process each time against a
// warm daemon, side by side with `git commit -a` of one changed file in a
// small fresh repository. Each iteration's wall time is measured by hand;
// p50 and p99 are reported as counters (milliseconds).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/programs.hpp"

namespace {

using namespace bench_support;

// Times every iteration of `step` and reports its p50 and p99.
template <class Step>
void timed(benchmark::State& state, Step step) {
    std::vector<double> samples;
    std::size_t round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step(round++);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        samples.push_back(elapsed.count() * 1000);
    }
    state.counters["p50_ms"] = quantile(samples, 0.50);
    state.counters["p99_ms"] = quantile(samples, 0.99);
}

void BM_OltoDriveWrite(benchmark::State& state) {
    const fs::path root = bench_root("qlw");
    ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
    const std::string workspace = (root / "ws").string();
    const std::string program = OLTO_DRIVE_BINARY;
    run({program, "-w", workspace, "init"});
    run({program, "-w", workspace, "auth", "login", "--passphrase-stdin"}, "a bench local-owner credential\n");
    run({program, "-w", workspace, "status"});  // the daemon is warm from here on
    const fs::path file = root / "note.txt";
    timed(state, [&](std::size_t round) {
        write_text(file, "note " + std::to_string(round) + "\n");
        run({program, "-w", workspace, "write", "note.txt", "--file", file.string()});
    });
    run({program, "-w", workspace, "shutdown"});
    remove_tree(root);
}

void BM_GitCommit(benchmark::State& state) {
    const fs::path root = bench_root("qlg");
    const fs::path repository = root / "repo";
    fs::create_directories(repository);
    run({"git", "init", "-q"}, {}, repository);
    run({"git", "config", "user.email", "bench@example.invalid"}, {}, repository);
    run({"git", "config", "user.name", "bench"}, {}, repository);
    write_text(repository / "note.txt", "note\n");
    run({"git", "add", "note.txt"}, {}, repository);
    run({"git", "commit", "-q", "-m", "start"}, {}, repository);
    timed(state, [&](std::size_t round) {
        write_text(repository / "note.txt", "note " + std::to_string(round) + "\n");
        run({"git", "commit", "-q", "-a", "-m", "edit"}, {}, repository);
    });
    remove_tree(root);
}

BENCHMARK(BM_OltoDriveWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_GitCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
