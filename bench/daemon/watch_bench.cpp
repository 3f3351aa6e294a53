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
using quenlatch_daemon::Task;
using quenlatch_daemon::mount_lifecycle::DirectoryWatcher;
using quenlatch_daemon::mount_lifecycle::WatchConfig;

constexpr auto kDebounce = 20ms;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// A workspace in a fresh directory with its folder mounted and watched.
class WatchedFolder {
public:
    explicit WatchedFolder(int files) {
        fs::create_directories(folder_);
        for (int i = 0; i < files; ++i) {
            const fs::path directory = folder_ / ("d" + std::to_string(i / 100));
            fs::create_directories(directory);
            std::ofstream(directory / ("f" + std::to_string(i))) << "file " << i << "\n";
        }
        // The folder's files enter the workspace as its first revisions.
        fs::path staged = root_ / "staged";
        fs::rename(folder_, staged);
        shared_ = std::make_shared<SharedWorkspace>(
            must(quenlatch_store::sqlite::Workspace::create(root_ / "ws", "file", std::nullopt)));
        must(shared_->workspace.mount_workspace(folder_, "bench"));
        for (const auto& item : fs::directory_iterator(staged)) fs::rename(item.path(), folder_ / item.path().filename());
        must(shared_->workspace.sync_workspace(folder_, quenlatch_protocol::Grant::owner("local-owner")));
        runner_ = std::thread([this] { io_.run(); });
        watcher_.emplace(must(DirectoryWatcher::start(io_.get_executor(), shared_, pool_, folder_,
                                                      WatchConfig{kDebounce, 1000ms, 0ms})));
    }
    ~WatchedFolder() {
        asio::co_spawn(io_, watcher_->stop(), asio::use_future).get();
        guard_.reset();
        runner_.join();
        pool_.join();
        fs::remove_all(root_);
    }
    const fs::path& folder() const { return folder_; }
    const fs::path& root() const { return root_; }
    std::uint64_t head() {
        const std::lock_guard lock(shared_->mutex);
        return must(shared_->workspace.status()).head_revision;
    }

private:
    static fs::path fresh_root() {
        const fs::path root = fs::temp_directory_path() / ("watch-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        return root;
    }

    fs::path root_ = fresh_root();
    fs::path folder_ = root_ / "Drive";
    std::shared_ptr<SharedWorkspace> shared_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    asio::thread_pool pool_{2};
    std::thread runner_;
    std::optional<DirectoryWatcher> watcher_;
};

void BM_CloseToRevision(benchmark::State& state) {
    WatchedFolder watched(static_cast<int>(state.range(0)));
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
    fs::remove_all(repository);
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
    fs::remove_all(repository);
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
    WatchedFolder watched(10'000);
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
