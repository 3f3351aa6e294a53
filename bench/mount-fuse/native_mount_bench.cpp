// The goals of the mounted folder (`mount --native`), as users have it: the
// built olto-drive, its daemon started by `mount` with its default quiet
// period (so it commits what each work leaves while the next one runs), the
// same work through libfuse's own passthrough_ll example serving a directory
// of the same disk (the ceiling of a FUSE file system here), and in a plain
// local directory, all in the same run. Each work runs at least ten rounds,
// the side that goes first changing from round to round (on a shared
// machine one run swings severalfold with what the other left in memory),
// and reports the medians `ours_ms`, `example_ms` and `local_ms` with
// `vs_example` = ours / example and `vs_local` = ours / local; `speed`'s
// small-file rate reports files per second and `vs_example` = example / ours,
// so that below 1 is better everywhere.
//
// Goals: untar of a source tree with its .git, warm `git status` and `cp -r`
// out within 1.2 times the example's time; 256 MiB written with fsync within
// 1.2 times local (within 2 times while the daemon commits an untar of the
// tree), read back from the cache within 1.5 times local; the small-file rate
// at least the example's.
//
// The daemon is stopped with `unmount` and `shutdown` afterwards, also when a
// step fails.
//
// OLTO_BENCH_TREE_FILES sets the size of the source tree (default 2000).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/drive.hpp"

namespace {

using namespace bench_support;

int tree_files() {
    const char* given = std::getenv("OLTO_BENCH_TREE_FILES");
    return given != nullptr ? std::atoi(given) : 2000;
}

enum Side { kOurs, kExample, kLocal };
constexpr std::array<const char*, 3> kSideNames = {"ours", "example", "local"};
constexpr int kRounds = 10;

// A workspace mounted natively, the example mounted over a directory beside
// it, a plain directory, and a tarball of a source tree with its git repository.
struct Setup {
    fs::path root = bench_root("qlnb");
    Drive drive{root};
    fs::path mounted = root / "Drive";
    fs::path example_source = root / "example-source";
    fs::path example = root / "Example";
    fs::path local = root / "local";
    fs::path tarball = root / "tree.tar";

    Setup() {
        drive.mount(mounted, true);
        fs::create_directories(example_source);
        fs::create_directories(example);
        // Its defaults: names and attributes kept 1 s, no writeback cache, several threads.
        run({PASSTHROUGH_LL_EXAMPLE, "-o", "source=" + example_source.string(), example.string()});
        on_failure() = [this] {
            drive.stop_at_once();
            detach_example();
        };
        fs::create_directories(local);
        make_tree();
    }
    ~Setup() {
        drive.stop();
        detach_example();
        remove_tree(root);
    }
    void detach_example() const { (void)std::system(("fusermount3 -u -z '" + example.string() + "'").c_str()); }

    fs::path folder(Side side) const { return side == kOurs ? mounted : side == kExample ? example : local; }

    // Files of 1 to 4 KiB in directories of 50, 4 levels deep, committed to git.
    void make_tree() const {
        const fs::path source = root / "source" / "tree";
        const int files = tree_files();
        std::string content;
        for (int i = 0; i < files; ++i) {
            const fs::path directory =
                source / ("d" + std::to_string(i / 2500)) / ("e" + std::to_string(i / 250)) / ("f" + std::to_string(i / 50));
            if (i % 50 == 0) fs::create_directories(directory);
            content.assign(1024 + (i * 37) % 3072, static_cast<char>('a' + i % 26));
            std::ofstream(directory / ("file" + std::to_string(i) + ".c")) << content;
        }
        run({"git", "-C", source.string(), "init", "-q"});
        run({"git", "-C", source.string(), "add", "-A"});
        run({"git", "-C", source.string(), "-c", "user.name=b", "-c", "user.email=b@example.com", "commit", "-qm", "tree"});
        run({"tar", "-cf", tarball.string(), "-C", (root / "source").string(), "tree"});
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// `rounds` rounds of `measure(side, round)` on each side, the side that goes
// first turning from round to round; prints ours against the example and
// against the local directory, and returns the medians.
std::array<double, 3> medians(const std::string& what, const char* unit, int rounds,
                              const std::function<double(Side, int)>& measure) {
    Rounds against_example(what, unit, "passthrough_ll");
    Rounds against_local(what, unit, "a local directory");
    for (int round = 0; round < rounds; ++round) {
        std::array<double, 3> sample{};
        for (int i = 0; i < 3; ++i) {
            const auto side = static_cast<Side>((i + round) % 3);
            sample[side] = measure(side, round);
        }
        against_example.add(sample[kOurs], sample[kExample]);
        against_local.add(sample[kOurs], sample[kLocal]);
    }
    against_example.print();
    against_local.print();
    return {against_example.ours_median(), against_example.peer_median(), against_local.peer_median()};
}

void report_times(benchmark::State& state, const std::array<double, 3>& ms) {
    for (int side = 0; side < 3; ++side) state.counters[std::string(kSideNames[side]) + "_ms"] = ms[side];
    state.counters["vs_example"] = ms[kOurs] / ms[kExample];
    state.counters["vs_local"] = ms[kOurs] / ms[kLocal];
}

// The tree each side untarred in its first round.
fs::path tree_in(Side side) { return setup().folder(side) / "u0" / "tree"; }

void BM_UntarSourceTree(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        report_times(state, medians("untar of the source tree", "ms", kRounds, [&](Side side, int round) {
            const fs::path into = s.folder(side) / ("u" + std::to_string(round));
            fs::create_directories(into);
            const double ms = run({"tar", "-xf", s.tarball.string(), "-C", into.string()});
            // Only the first tree is kept: ten at once are more files than a
            // FUSE server here may hold open (one descriptor for each file the
            // kernel knows).
            if (round > 0) fs::remove_all(into);
            return ms;
        }));
    }
    state.counters["files"] = tree_files();
}
BENCHMARK(BM_UntarSourceTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GitStatusWarm(benchmark::State& state) {
    for (int side = 0; side < 3; ++side) run({"git", "-C", tree_in(static_cast<Side>(side)).string(), "status", "--porcelain"});
    for (auto _ : state) {
        report_times(state, medians("warm git status", "ms", kRounds, [&](Side side, int) {
            return run({"git", "-C", tree_in(side).string(), "status", "--porcelain"});
        }));
    }
}
BENCHMARK(BM_GitStatusWarm)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CopyTreeOut(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        report_times(state, medians("cp -r of the tree out", "ms", kRounds, [&](Side side, int round) {
            const fs::path out = s.root / ("out-" + std::string(kSideNames[side]) + std::to_string(round));
            return run({"cp", "-r", tree_in(side).string(), out.string()});
        }));
    }
}
BENCHMARK(BM_CopyTreeOut)->Iterations(1)->Unit(benchmark::kMillisecond);

fs::path big_file(Side side) { return setup().folder(side) / "big.bin"; }

// 256 MiB in 1 MiB writes, made durable with fsync before the clock stops.
void BM_SequentialWrite(benchmark::State& state) {
    for (auto _ : state) {
        report_times(state, medians("256 MiB written with fsync", "ms", kRounds, [&](Side side, int) {
            return run({"dd", "if=/dev/zero", "of=" + big_file(side).string(), "bs=1M", "count=256", "conv=fsync"});
        }));
    }
    state.SetBytesProcessed(256LL << 20);
}
BENCHMARK(BM_SequentialWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same 256 MiB while the daemon commits a tree just untarred into the
// folder: the write starts once the quiet period has passed after the untar;
// the local directory gets the same untar and wait. `daemon_cpu_ms` is what
// the daemon used during the write (it was committing), `commit_ms` how long
// its commit of the untar took in all.
void BM_SequentialWriteWhileCommitting(benchmark::State& state) {
    Setup& s = setup();
    // The daemon's default quiet period, and a little more so that its commit has begun.
    constexpr auto kQuiet = std::chrono::milliseconds(1700);
    Rounds rounds("256 MiB written with fsync while the daemon commits an untarred tree", "ms", "a local directory");
    std::vector<double> ours, local, busy, commits;
    const auto measure = [&](Side side, int round) {
        const fs::path into = s.folder(side) / ("w" + std::to_string(round));
        fs::create_directories(into);
        const std::uint64_t before = s.drive.head();
        run({"tar", "-xf", s.tarball.string(), "-C", into.string()});
        const auto untarred = Clock::now();
        std::this_thread::sleep_for(kQuiet);
        const double cpu = cpu_ms(s.drive.daemon());
        const double ms = run({"dd", "if=/dev/zero", "of=" + (s.folder(side) / "busy.bin").string(), "bs=1M",
                               "count=256", "conv=fsync"});
        if (side == kOurs) {
            ours.push_back(ms);
            busy.push_back(cpu_ms(s.drive.daemon()) - cpu);
            s.drive.wait_for_revision_after(before);
            commits.push_back(milliseconds_since(untarred) - 1500);
            wait_until_idle(s.drive.daemon());
        } else {
            local.push_back(ms);
        }
        // The next round starts with the daemon quiet (see BM_UntarSourceTree for why the tree goes).
        const std::uint64_t kept = s.drive.head();
        fs::remove_all(into);
        if (side == kOurs) {
            s.drive.wait_for_revision_after(kept);
            wait_until_idle(s.drive.daemon());
        }
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            measure(round % 2 == 0 ? kOurs : kLocal, round);
            measure(round % 2 == 0 ? kLocal : kOurs, round);
        }
    }
    for (std::size_t round = 0; round < ours.size(); ++round) rounds.add(ours[round], local[round]);
    rounds.print();
    state.counters["ours_ms"] = rounds.ours_median();
    state.counters["local_ms"] = rounds.peer_median();
    state.counters["vs_local"] = rounds.ratio();
    state.counters["daemon_cpu_ms"] = quantile(busy, 0.5);
    state.counters["commit_ms"] = quantile(commits, 0.5);
    state.SetBytesProcessed(256LL << 20);
}
BENCHMARK(BM_SequentialWriteWhileCommitting)->Iterations(1)->Unit(benchmark::kMillisecond);

// The file written above, read back in 1 MiB reads while the host's cache
// holds it (one read first warms every side).
void BM_CachedRead(benchmark::State& state) {
    const auto read_from = [](Side side) { return run({"dd", "if=" + big_file(side).string(), "of=/dev/null", "bs=1M"}); };
    for (int side = 0; side < 3; ++side) read_from(static_cast<Side>(side));
    for (auto _ : state)
        report_times(state, medians("256 MiB read back from the cache", "ms", kRounds,
                                    [&](Side side, int) { return read_from(side); }));
    state.SetBytesProcessed(256LL << 20);
}
BENCHMARK(BM_CachedRead)->Iterations(1)->Unit(benchmark::kMillisecond);

// `speed`'s small-file rate: files made one after the other, per second.
void BM_SpeedSmallFiles(benchmark::State& state) {
    Setup& s = setup();
    const fs::path printed = s.root / "speed.json";
    const auto rate = [&](Side side) {
        run_counted({s.drive.program, "speed", "--destination", s.folder(side).string()}, {}, {}, printed);
        std::ifstream in(printed);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        constexpr std::string_view kField = "\"small_files_per_second\":";
        const std::size_t at = text.find(kField);
        return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + kField.size());
    };
    for (auto _ : state) {
        const auto per_second =
            medians("speed's small files made", "per s", kRounds, [&](Side side, int) { return rate(side); });
        for (int side = 0; side < 3; ++side) state.counters[std::string(kSideNames[side]) + "_per_s"] = per_second[side];
        state.counters["vs_example"] = per_second[kExample] / per_second[kOurs];
        state.counters["vs_local"] = per_second[kLocal] / per_second[kOurs];
    }
}
BENCHMARK(BM_SpeedSmallFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
