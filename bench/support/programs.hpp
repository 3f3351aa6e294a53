#pragma once

// Whole-command benchmarks: programs run as children (the built olto-drive,
// git, restic), wall times taken by hand, and what the kernel counted for
// them (bytes written, peak memory).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/remove_tree.hpp"
#include "support/rounds.hpp"

extern char** environ;

namespace bench_support {

namespace fs = std::filesystem;

// What the kernel counted for one finished child.
struct ChildRun {
    double wall_ms = 0;
    long peak_rss_kib = 0;
    std::uint64_t bytes_written = 0;  // to storage, as task I/O accounting counts them
};

// What a benchmark that fails part way must undo before it ends (the
// daemons and mounts it started), set by the fixture that started them.
inline std::function<void()>& on_failure() {
    static std::function<void()> undo;
    return undo;
}

// Ends a benchmark that cannot go on, undoing what its fixture started first.
[[noreturn]] inline void give_up(const std::string& what) {
    std::fprintf(stderr, "%s failed\n", what.c_str());
    // Taken out first: a failure while undoing must not undo again.
    if (const auto undo = std::exchange(on_failure(), {})) undo();
    std::abort();
}

// Runs a program with the process environment, `input` on its standard
// input, its output discarded or written to `output` (what it says on
// standard error shows); aborts the benchmark when it fails.
inline ChildRun run_counted(const std::vector<std::string>& words, const std::string& input = {},
                            const fs::path& directory = {}, const fs::path& output = {}) {
    const auto start = std::chrono::steady_clock::now();
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) give_up("pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.empty() ? "/dev/null" : output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (auto& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) give_up(words.front());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) give_up(words.front());
    ::close(in[1]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) give_up(words.front());
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), usage.ru_maxrss, static_cast<std::uint64_t>(usage.ru_oublock) * 512};
}

// run_counted with the child's own peak memory. A child spawned straight from
// this process reports this process's high-water mark (the kernel keeps it
// across exec), so GNU time starts it from a small process and says its peak.
inline ChildRun run_with_peak(std::vector<std::string> words, const std::string& input = {},
                              const fs::path& directory = {}, const fs::path& output = {}) {
    const fs::path report = fs::temp_directory_path() / ("bench-peak-" + std::to_string(::getpid()));
    words.insert(words.begin(), {"/usr/bin/time", "-f", "%M", "-o", report.string(), "--"});
    ChildRun counted = run_counted(words, input, directory, output);
    std::ifstream(report) >> counted.peak_rss_kib;
    fs::remove(report);
    return counted;
}

// run_counted's wall time in milliseconds.
inline double run(const std::vector<std::string>& words, const std::string& input = {},
                  const fs::path& directory = {}) {
    return run_counted(words, input, directory).wall_ms;
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// A private directory under /tmp with HOME inside it, for one benchmark.
inline fs::path bench_root(const char* name) {
    const fs::path root = fs::path("/tmp") / (std::string(name) + "-" + std::to_string(::getpid()));
    remove_tree(root);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    return root;
}

// Bytes under a directory, as allocated on disk.
inline std::uintmax_t disk_usage(const fs::path& directory) {
    std::uintmax_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(directory))
        if (item.is_regular_file()) total += item.file_size();
    return total;
}

}  // namespace bench_support
