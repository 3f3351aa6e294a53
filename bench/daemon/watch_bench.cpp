// A watched synchronized directory in this process, on real inotify:
//   - latency from a file's close to the revision that carries it, with the
//     quiet period subtracted (p50, p99 in milliseconds), side by side with
//     `git add -A && git commit` of the same edit in a git repository;
//   - the CPU the daemon spends while it watches 10,000 idle files.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/remove_tree.hpp"
#include "watched_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench_daemon::Clock;
using bench_daemon::kDebounce;
using bench_daemon::milliseconds;
using bench_daemon::percentile;
using bench_daemon::WatchedFolder;

// `files` small files, a hundred to a directory.
std::function<void(const fs::path&)> small_files(int files) {
    return [files](const fs::path& folder) {
        for (int i = 0; i < files; ++i) {
            const fs::path directory = folder / ("d" + std::to_string(i / 100));
            fs::create_directories(directory);
            std::ofstream(directory / ("f" + std::to_string(i))) << "file " << i << "\n";
        }
    };
}

void BM_CloseToRevision(benchmark::State& state) {
    WatchedFolder watched("watch-bench", small_files(static_cast<int>(state.range(0))));
    std::vector<double> latencies;
    int edit = 0;
    for (auto _ : state) {
        const std::uint64_t before = watched.head();
        { std::ofstream(watched.folder() / "edited.txt") << "edit " << ++edit << "\n"; }
        const auto closed = Clock::now();
        while (watched.head() == before) std::this_thread::sleep_for(1ms);
        latencies.push_back(milliseconds(Clock::now() - closed - kDebounce));
    }
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
}
BENCHMARK(BM_CloseToRevision)->Arg(100)->Arg(10'000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same edit committed by git in a repository holding the same files.
void BM_GitAddCommit(benchmark::State& state) {
    const fs::path repository = fs::temp_directory_path() / ("git-bench-" + std::to_string(::getpid()));
    bench_support::remove_tree(repository);
    fs::create_directories(repository);
    for (int i = 0; i < state.range(0); ++i) {
        const fs::path directory = repository / ("d" + std::to_string(i / 100));
        fs::create_directories(directory);
        std::ofstream(directory / ("f" + std::to_string(i))) << "file " << i << "\n";
    }
    const std::string in = "cd '" + repository.string() + "' && ";
    if (std::system((in + "git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm init").c_str()) != 0)
        state.SkipWithError("git is not usable");
    std::vector<double> latencies;
    int edit = 0;
    for (auto _ : state) {
        { std::ofstream(repository / "edited.txt") << "edit " << ++edit << "\n"; }
        const auto closed = Clock::now();
        if (std::system((in + "git add -A && git -c user.name=b -c user.email=b@b commit -qm edit").c_str()) != 0)
            state.SkipWithError("git commit failed");
        latencies.push_back(milliseconds(Clock::now() - closed));
    }
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    bench_support::remove_tree(repository);
}
BENCHMARK(BM_GitAddCommit)->Arg(100)->Arg(10'000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per second of wall time while nothing changes.
void BM_IdleWatchCpu(benchmark::State& state) {
    WatchedFolder watched("watch-bench", small_files(10'000));
    std::this_thread::sleep_for(500ms);
    double share = 0;
    for (auto _ : state) {
        const double cpu = cpu_seconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(2s);
        share = (cpu_seconds() - cpu) / std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["cpu_share"] = share;
}
BENCHMARK(BM_IdleWatchCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
