// `olto-drive write` of one small file, a new process each time against a
// warm daemon, side by side with `git commit -a` of one changed file in a
// small fresh repository. Each iteration's wall time is measured by hand;
// p50 and p99 are reported as counters (milliseconds).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program with the process environment, output discarded, `input` on
// its standard input; aborts the benchmark when it fails.
void run(const std::vector<std::string>& words, const std::string& input = {}, const fs::path& directory = {}) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (auto& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) std::abort();
    ::close(in[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", words.front().c_str());
        std::abort();
    }
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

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
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

fs::path bench_root(const char* name) {
    const fs::path root = fs::path("/tmp") / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    return root;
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
    fs::remove_all(root);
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
    fs::remove_all(root);
}

BENCHMARK(BM_OltoDriveWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_GitCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
