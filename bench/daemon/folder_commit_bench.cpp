// A one-file edit in a big watched synchronized directory, on real inotify:
//   - close of the edited file to the revision that carries it, quiet period
//     subtracted (p50, p99 in milliseconds);
//   - how long such a commit holds the workspace, which commands wait for;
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

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "daemon/mount_lifecycle/directory_watcher.hpp"
#include "support/must.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using bench_support::must;
using Clock = std::chrono::steady_clock;
using quenlatch_daemon::SharedWorkspace;
using quenlatch_daemon::mount_lifecycle::DirectoryWatcher;
using quenlatch_daemon::mount_lifecycle::WatchConfig;

constexpr auto kDebounce = 20ms;

// Ours, for the ratio the git benchmark prints.
double our_p50_ms = 0;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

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
    BigFolder() {
        const long files = setting("OLTO_BENCH_FOLDER_FILES", 5'000);
        const long bytes = setting("OLTO_BENCH_FOLDER_MB", 100) << 20;
        fs::remove_all(root_);
        const fs::path staged = root_ / "staged";
        fill(staged, files, bytes);
        shared_ = std::make_shared<SharedWorkspace>(
            must(quenlatch_store::sqlite::Workspace::create(root_ / "ws", "file", std::nullopt)));
        must(shared_->workspace.mount_workspace(folder_, "bench"));
        for (const auto& item : fs::directory_iterator(staged)) fs::rename(item.path(), folder_ / item.path().filename());
        must(shared_->workspace.sync_workspace(folder_, quenlatch_protocol::Grant::owner("local-owner")));
        // The commit right after the first one reads everything again (the
        // files were just written); from then on only what changes.
        must(shared_->workspace.sync_workspace(folder_, quenlatch_protocol::Grant::owner("local-owner")));
        runner_ = std::thread([this] { io_.run(); });
        watcher_.emplace(must(DirectoryWatcher::start(io_.get_executor(), shared_, pool_, folder_,
                                                      WatchConfig{kDebounce, 1000ms, 0ms})));
    }
    ~BigFolder() {
        asio::co_spawn(io_, watcher_->stop(), asio::use_future).get();
        guard_.reset();
        runner_.join();
        pool_.join();
        fs::remove_all(root_);
    }
    const fs::path& folder() const { return folder_; }
    std::shared_ptr<SharedWorkspace> shared() const { return shared_; }
    std::uint64_t head() {
        const std::lock_guard lock(shared_->mutex);
        return must(shared_->workspace.status()).head_revision;
    }
    // A command line running git on the folder with its repository beside it.
    std::string git(std::string_view arguments) const {
        return "git --git-dir='" + (root_ / "git").string() + "' --work-tree='" + folder_.string() +
               "' -c user.name=b -c user.email=b@b " + std::string(arguments);
    }
    const fs::path& git_directory() const { return git_dir_; }

private:
    fs::path root_ = fs::temp_directory_path() / ("folder-commit-bench-" + std::to_string(::getpid()));
    fs::path folder_ = root_ / "Drive";
    fs::path git_dir_ = root_ / "git";
    std::shared_ptr<SharedWorkspace> shared_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    asio::thread_pool pool_{2};
    std::thread runner_;
    std::optional<DirectoryWatcher> watcher_;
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

// How long the commit of a one-file edit holds the workspace: the longest a
// command that comes in meanwhile (even `status`) waits.
void BM_BigFolderCommitHold(benchmark::State& state) {
    BigFolder& big = big_folder();
    std::vector<double> holds;
    int number = 0;
    for (auto _ : state) {
        {
            const std::lock_guard lock(big.shared()->mutex);
            edit(big.folder() / "d1" / "f100", ++number);
            const auto start = Clock::now();
            must(big.shared()->workspace.sync_workspace(big.folder(), quenlatch_protocol::Grant::owner("local-owner")));
            holds.push_back(milliseconds(Clock::now() - start));
        }
        // The watcher's own commit after it, which finds nothing left.
        std::this_thread::sleep_for(kDebounce + 200ms);
    }
    state.counters["p50_ms"] = percentile(holds, 0.5);
    state.counters["max_ms"] = percentile(holds, 1.0);
}
BENCHMARK(BM_BigFolderCommitHold)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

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
