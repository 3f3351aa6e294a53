// A one-file edit in a big watched synchronized directory, on real inotify:
//   - close of the edited file to the revision that carries it, quiet period
//     subtracted (p50, p99 in milliseconds);
//   - how long a command (`status`) waits for the workspace meanwhile;
//   - `git add -A && git commit` of the same edit on the same tree (git's
//     own directory outside the folder, the workspace's markers excluded).
// The folder holds OLTO_BENCH_FOLDER_FILES files (default 5,000) that make
// OLTO_BENCH_FOLDER_MB megabytes together (default 100); the full figure is
// 50,000 files and 1,024 MB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "watched_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench_daemon::Clock;
using bench_daemon::kDebounce;
using bench_daemon::milliseconds;
using bench_daemon::percentile;
using bench_daemon::WatchedFolder;

// Ours, for the ratio the git benchmark prints.
double our_p50_ms = 0;

long setting(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : std::strtol(text, nullptr, 10);
}

// Files of incompressible bytes, a hundred to a directory, together `bytes` long.
void fill(const fs::path& folder, long files, long bytes) {
    std::mt19937_64 random(7);
    std::string content;
    for (long i = 0; i < files; ++i) {
        const fs::path directory = folder / ("d" + std::to_string(i / 100));
        fs::create_directories(directory);
        content.resize(static_cast<std::size_t>(bytes / files));
        for (std::size_t at = 0; at + 8 <= content.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(content.data() + at, &word, 8);
        }
        std::ofstream(directory / ("f" + std::to_string(i)), std::ios::binary) << content;
    }
}

// A workspace holding a big folder, mounted, committed and watched; a git
// repository over the same folder.
class BigFolder {
public:
    BigFolder()
        : watched_("folder-commit-bench",
                   [](const fs::path& staged) {
                       fill(staged, setting("OLTO_BENCH_FOLDER_FILES", 5'000),
                            setting("OLTO_BENCH_FOLDER_MB", 100) << 20);
                   },
                   // The commit right after the first one reads everything
                   // again (the files were just written); from then on only
                   // what changes.
                   2) {}
    const fs::path& folder() const { return watched_.folder(); }
    std::shared_ptr<quenlatch_daemon::SharedWorkspace> shared() const { return watched_.shared(); }
    std::uint64_t head() { return watched_.head(); }
    // A command line running git on the folder with its repository beside it.
    std::string git(std::string_view arguments) const {
        return "git --git-dir='" + git_directory().string() + "' --work-tree='" + folder().string() +
               "' -c user.name=b -c user.email=b@b " + std::string(arguments);
    }
    fs::path git_directory() const { return watched_.root() / "git"; }

private:
    WatchedFolder watched_;
};

BigFolder& big_folder() {
    static BigFolder folder;
    return folder;
}

void edit(const fs::path& file, int number) { std::ofstream(file) << "edit " << number << "\n"; }

void BM_BigFolderEditToRevision(benchmark::State& state) {
    BigFolder& big = big_folder();
    std::vector<double> latencies;
    int number = 0;
    for (auto _ : state) {
        const std::uint64_t before = big.head();
        edit(big.folder() / "d0" / "f0", ++number);
        const auto closed = Clock::now();
        while (big.head() == before) std::this_thread::sleep_for(1ms);
        latencies.push_back(milliseconds(Clock::now() - closed - kDebounce));
        std::this_thread::sleep_for(50ms);
    }
    our_p50_ms = percentile(latencies, 0.5);
    state.counters["p50_ms"] = our_p50_ms;
    state.counters["p99_ms"] = percentile(latencies, 0.99);
}
BENCHMARK(BM_BigFolderEditToRevision)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// How long a command that comes in while the watcher commits a one-file edit
// (even `status`) waits for the workspace: the longest of back-to-back
// `status` calls from the edit until its revision, against what the same
// call takes when nothing commits.
void BM_BigFolderStatusDuringCommit(benchmark::State& state) {
    BigFolder& big = big_folder();
    std::vector<double> waits, idle;
    int number = 0;
    for (auto _ : state) {
        const std::uint64_t before = big.head();
        const auto start = Clock::now();
        big.head();
        idle.push_back(milliseconds(Clock::now() - start));
        edit(big.folder() / "d1" / "f100", ++number);
        double longest = 0;
        for (std::uint64_t now = before; now == before;) {
            const auto asked = Clock::now();
            now = big.head();
            longest = std::max(longest, milliseconds(Clock::now() - asked));
        }
        waits.push_back(longest);
        std::this_thread::sleep_for(50ms);
    }
    state.counters["wait_p50_ms"] = percentile(waits, 0.5);
    state.counters["wait_max_ms"] = percentile(waits, 1.0);
    state.counters["idle_status_ms"] = percentile(idle, 0.5);
}
BENCHMARK(BM_BigFolderStatusDuringCommit)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BigFolderGitAddCommit(benchmark::State& state) {
    BigFolder& big = big_folder();
    fs::create_directories(big.git_directory());
    if (std::system((big.git("init -q") + " && mkdir -p '" + (big.git_directory() / "info").string() +
                     "' && printf '.olto-drive-*\\n.quenlatch-*\\n' > '" +
                     (big.git_directory() / "info" / "exclude").string() + "' && " + big.git("add -A") + " && " +
                     big.git("commit -qm init"))
                        .c_str()) != 0)
        state.SkipWithError("git is not usable");
    std::vector<double> latencies;
    int number = 1000;
    for (auto _ : state) {
        // The watcher commits the edit first, so that git does not share the machine with it.
        const std::uint64_t before = big.head();
        edit(big.folder() / "d2" / "f200", ++number);
        while (big.head() == before) std::this_thread::sleep_for(1ms);
        const auto closed = Clock::now();
        if (std::system((big.git("add -A") + " && " + big.git("commit -qm edit")).c_str()) != 0)
            state.SkipWithError("git commit failed");
        latencies.push_back(milliseconds(Clock::now() - closed));
    }
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["ours_over_git"] = our_p50_ms / percentile(latencies, 0.5);
}
BENCHMARK(BM_BigFolderGitAddCommit)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
