// The goals of the mounted folder (`mount --native`): the same work through
// the mount and in a plain local directory of the same disk, one after the
// other in the same run, reported as `mount_ms`, `local_ms` and `ratio` =
// mount / local. Metadata-heavy work (untar of a source tree, `git status`,
// `cp -r` out) aims at a ratio within 3, sequential I/O (256 MiB written
// with fsync, then read) within 1.5.
//
// The daemon's quiet period is set long, so that no commit of the folder
// competes with the measurement; the workspace and the mount are thrown away
// afterwards without committing.
//
// OLTO_BENCH_TREE_FILES sets the size of the source tree (default 2000, so
// that a run takes about a minute on a loaded machine; 10000 is the goal's).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/programs.hpp"

namespace {

using namespace bench_support;

int tree_files() {
    const char* given = std::getenv("OLTO_BENCH_TREE_FILES");
    return given != nullptr ? std::atoi(given) : 2000;
}

// A workspace mounted natively at `mounted`, a plain directory `local`
// beside it, and a tarball of a source tree with its git repository.
struct Setup {
    fs::path root = bench_root("qlnb");
    std::string program = OLTO_DRIVE_BINARY;
    std::string workspace = (root / "ws").string();
    fs::path mounted = root / "Drive";
    fs::path local = root / "local";
    fs::path tarball = root / "tree.tar";

    Setup() {
        ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
        // The longest the daemon takes (a larger value is ignored).
        ::setenv("OLTO_DRIVE_WATCH_DEBOUNCE_MS", "60000", 1);
        ::setenv("OLTO_DRIVE_WATCH_MAX_MS", "300000", 1);
        run({program, "-w", workspace, "init"});
        run({program, "-w", workspace, "auth", "login", "--passphrase-stdin"}, "a bench local-owner credential\n");
        run({program, "-w", workspace, "mount", "--native", "--destination", mounted.string()});
        fs::create_directories(local);
        make_tree();
    }
    ~Setup() {
        // Thrown away uncommitted: the daemon is killed, its mount detached.
        std::ifstream lock(fs::path(workspace) / "daemon.lock");
        pid_t pid = 0;
        lock >> pid;
        if (pid > 0) ::kill(pid, SIGKILL);
        run({"fusermount3", "-u", "-z", mounted.string()});
        fs::remove_all(root);
    }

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
        // Modification times are not restored: the mount cannot set a directory's times.
        run({"tar", "-cf", tarball.string(), "-C", (root / "source").string(), "tree"});
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void report(benchmark::State& state, double mount_ms, double local_ms) {
    state.counters["mount_ms"] = mount_ms;
    state.counters["local_ms"] = local_ms;
    state.counters["ratio"] = mount_ms / local_ms;
}

void BM_UntarSourceTree(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        const double mount_ms = run({"tar", "-xmf", s.tarball.string(), "-C", s.mounted.string()});
        const double local_ms = run({"tar", "-xmf", s.tarball.string(), "-C", s.local.string()});
        report(state, mount_ms, local_ms);
    }
    state.counters["files"] = tree_files();
}
BENCHMARK(BM_UntarSourceTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GitStatus(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        std::vector<double> mount_ms, local_ms;
        for (int round = 0; round < 3; ++round) {
            mount_ms.push_back(run({"git", "-C", (s.mounted / "tree").string(), "status", "--porcelain"}));
            local_ms.push_back(run({"git", "-C", (s.local / "tree").string(), "status", "--porcelain"}));
        }
        report(state, quantile(mount_ms, 0.5), quantile(local_ms, 0.5));
    }
}
BENCHMARK(BM_GitStatus)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CopyTreeOut(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        const double mount_ms = run({"cp", "-r", (s.mounted / "tree").string(), (s.root / "out-mount").string()});
        const double local_ms = run({"cp", "-r", (s.local / "tree").string(), (s.root / "out-local").string()});
        report(state, mount_ms, local_ms);
    }
}
BENCHMARK(BM_CopyTreeOut)->Iterations(1)->Unit(benchmark::kMillisecond);

// The medians of a few rounds of `measure(mounted)` and `measure(local)`,
// which goes first changing from round to round: on a shared machine one
// run of either swings severalfold with what the other left in memory.
void report_rounds(benchmark::State& state, const std::function<double(bool mounted)>& measure) {
    constexpr int kRounds = 3;
    std::vector<double> mount_ms, local_ms;
    for (int round = 0; round < kRounds; ++round) {
        const bool mount_first = round % 2 == 0;
        (mount_first ? mount_ms : local_ms).push_back(measure(mount_first));
        (mount_first ? local_ms : mount_ms).push_back(measure(!mount_first));
    }
    report(state, quantile(mount_ms, 0.5), quantile(local_ms, 0.5));
}

// 256 MiB in 1 MiB writes, made durable with fsync before the clock stops.
void BM_SequentialWrite(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        report_rounds(state, [&](bool mounted) {
            const fs::path file = (mounted ? s.mounted : s.local) / "big.bin";
            return run({"dd", "if=/dev/zero", "of=" + file.string(), "bs=1M", "count=256", "conv=fsync"});
        });
    }
    state.SetBytesProcessed(256LL << 20);
}
BENCHMARK(BM_SequentialWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// The file written above, read back in 1 MiB reads from the disk on both
// sides: the cached pages of the local file, of the mount's backing file and
// of the mounted file itself are dropped first (dd's nocache).
void BM_SequentialRead(benchmark::State& state) {
    Setup& s = setup();
    const auto drop_cached = [](const fs::path& file) {
        run({"dd", "if=" + file.string(), "iflag=nocache", "count=0"});
    };
    const auto read_from = [](const fs::path& file) {
        return run({"dd", "if=" + file.string(), "of=/dev/null", "bs=1M"});
    };
    fs::path backing;
    for (const auto& item : fs::recursive_directory_iterator(fs::path(s.workspace) / "mounts"))
        if (item.path().filename() == "big.bin") backing = item.path();
    for (auto _ : state) {
        report_rounds(state, [&](bool mounted) {
            if (mounted) drop_cached(backing);
            const fs::path file = (mounted ? s.mounted : s.local) / "big.bin";
            drop_cached(file);
            return read_from(file);
        });
    }
    state.SetBytesProcessed(256LL << 20);
}
BENCHMARK(BM_SequentialRead)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
