// A one-file edit in a big synchronized folder, as users have it: the built
// olto-drive, its daemon started by `mount --destination` with its default
// quiet period, beside its peers in the same run:
//   - close of the edited file to the revision that carries it, the quiet
//     period subtracted (`ours_ms`, median), then `git add -A && git commit`
//     of the same edit on the same tree (`git_ms`; git's own directory outside
//     the folder, the workspace's markers excluded), round after round;
//   - how long `status` waits while the daemon commits such an edit;
//   - the CPU the daemon uses in the seconds after an edit's revision,
//     against libfuse's passthrough_ll example idling as a mount after an
//     edit through it, alternating (milliseconds of CPU per second).
// Goals: `ours_ms` within 50 ms; idle CPU no more than the example's.
// The folder holds OLTO_BENCH_FOLDER_FILES files (default 5,000) that make
// OLTO_BENCH_FOLDER_MB megabytes together (default 100); the full figure is
// 50,000 files and 1,024 MB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "support/drive.hpp"

namespace {

using namespace bench_support;
using namespace std::chrono_literals;

constexpr int kRounds = 10;
// The daemon's default quiet period.
constexpr double kQuietMs = 1500;
constexpr auto kIdleWindow = 5s;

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

void edit(const fs::path& file, int number) { std::ofstream(file) << "edit " << number << "\n"; }

// A workspace whose synchronized folder holds the big tree, committed, and a
// git repository over the same folder.
struct BigFolder {
    fs::path root = bench_root("qlfc");
    fs::path folder = root / "Drive";
    Drive drive{root};

    BigFolder() {
        const fs::path staged = root / "staged";
        fill(staged, setting("OLTO_BENCH_FOLDER_FILES", 5'000), setting("OLTO_BENCH_FOLDER_MB", 100) << 20);
        drive.mount(folder);
        for (const auto& item : fs::directory_iterator(staged)) fs::rename(item.path(), folder / item.path().filename());
        drive({"sync", "--destination", folder.string()});
        fs::create_directories(git_directory());
        run(git({"init", "-q"}));
        write_text(git_directory() / "info" / "exclude", "._olto-drive-*\n.olto-drive-*\n.quenlatch-*\n");
        run(git({"add", "-A"}));
        run(git({"commit", "-qm", "init"}));
        wait_until_idle(drive.daemon());
    }
    ~BigFolder() {
        drive.stop();
        remove_tree(root);
    }

    fs::path git_directory() const { return root / "git"; }
    std::vector<std::string> git(std::vector<std::string> words) const {
        words.insert(words.begin(), {"git", "--git-dir=" + git_directory().string(), "--work-tree=" + folder.string(),
                                     "-c", "user.name=b", "-c", "user.email=b@example.invalid"});
        return words;
    }

    // Edits one file and returns the milliseconds from its close to its
    // revision, the quiet period included.
    double edit_to_revision(const fs::path& file, int number) {
        const std::uint64_t before = drive.head();
        edit(file, number);
        const auto closed = Clock::now();
        drive.wait_for_revision_after(before);
        return milliseconds_since(closed);
    }
};

BigFolder& big_folder() {
    static BigFolder folder;
    return folder;
}

void BM_BigFolderEditToRevisionVsGit(benchmark::State& state) {
    BigFolder& big = big_folder();
    Rounds rounds("a one-file edit's close to its revision, quiet period subtracted", "ms", "git add -A && git commit");
    int number = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double ours = big.edit_to_revision(big.folder / "d0" / "f0", ++number) - kQuietMs;
            // git commits the same edit while the daemon is quiet again.
            rounds.add(ours, run(big.git({"add", "-A"})) + run(big.git({"commit", "-qm", "edit"})));
            std::this_thread::sleep_for(100ms);
        }
    }
    rounds.print();
    state.counters["ours_ms"] = rounds.ours_median();
    state.counters["ours_p90_ms"] = quantile(rounds.ours(), 0.9);
    state.counters["git_ms"] = rounds.peer_median();
    state.counters["ratio"] = rounds.ratio();
}
BENCHMARK(BM_BigFolderEditToRevisionVsGit)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The longest of back-to-back `status` commands from an edit until its
// revision, against `status` while nothing commits.
void BM_BigFolderStatusDuringCommit(benchmark::State& state) {
    BigFolder& big = big_folder();
    Rounds rounds("the longest status while the daemon commits an edit", "ms", "status while nothing commits");
    int number = 100;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double idle = big.drive({"status"});
            const std::uint64_t before = big.drive.head();
            edit(big.folder / "d1" / "f100", ++number);
            double longest = 0;
            while (big.drive.head() == before) longest = std::max(longest, big.drive({"status"}));
            rounds.add(longest, idle);
            std::this_thread::sleep_for(100ms);
        }
    }
    rounds.print();
    state.counters["wait_ms"] = rounds.ours_median();
    state.counters["wait_max_ms"] = quantile(rounds.ours(), 1.0);
    state.counters["idle_status_ms"] = rounds.peer_median();
}
BENCHMARK(BM_BigFolderStatusDuringCommit)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The process whose command line names `source` as its source directory.
pid_t serving(const fs::path& source) {
    const std::string option = "source=" + source.string();
    for (const auto& item : fs::directory_iterator("/proc")) {
        const std::string name = item.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(item.path() / "cmdline");
        const std::string line((std::istreambuf_iterator<char>(in)), {});
        for (std::size_t at = 0; at < line.size(); at += std::strlen(line.c_str() + at) + 1)
            if (line.c_str() + at == option) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// libfuse's passthrough_ll example mounted over a directory beside the folder.
struct ExampleMount {
    fs::path source = big_folder().root / "example-source";
    fs::path mounted = big_folder().root / "Example";
    pid_t pid = 0;

    ExampleMount() {
        fs::create_directories(source);
        fs::create_directories(mounted);
        // Its defaults; it runs in the background once mounted.
        run({PASSTHROUGH_LL_EXAMPLE, "-o", "source=" + source.string(), mounted.string()});
        pid = serving(source);
        if (pid == 0) give_up("finding passthrough_ll");
    }
    ~ExampleMount() { (void)std::system(("fusermount3 -u -z '" + mounted.string() + "'").c_str()); }
};

// CPU per second over the idle window of `pid`, in milliseconds.
double idle_cpu(pid_t pid) {
    const double before = cpu_ms(pid);
    std::this_thread::sleep_for(kIdleWindow);
    return (cpu_ms(pid) - before) / std::chrono::duration<double>(kIdleWindow).count();
}

void BM_IdleAfterEditVsPassthrough(benchmark::State& state) {
    BigFolder& big = big_folder();
    const ExampleMount example;
    Rounds rounds("CPU in the 5 s after an edit's revision", "ms per s", "passthrough_ll idling");
    int number = 200;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            rounds.alternate(
                [&] {
                    big.edit_to_revision(big.folder / "d2" / "f200", ++number);
                    return idle_cpu(big.drive.daemon());
                },
                [&] {
                    edit(example.mounted / "note", ++number);
                    return idle_cpu(example.pid);
                });
        }
    }
    rounds.print();
    state.counters["ours_cpu_ms_per_s"] = rounds.ours_median();
    state.counters["ours_max_cpu_ms_per_s"] = quantile(rounds.ours(), 1.0);
    state.counters["example_cpu_ms_per_s"] = rounds.peer_median();
}
BENCHMARK(BM_IdleAfterEditVsPassthrough)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
