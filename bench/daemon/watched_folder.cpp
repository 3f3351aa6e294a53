/*
 * Builds a folder filled with files, commits it and watches it inside the benchmark's own process.
 * The constructor stages the files, moves them into the mounted folder, syncs, and only then
 * starts the watcher, whose coroutines run on one thread driving `io_`. Watcher and callers share
 * one workspace, so reads of the head take its mutex. The destructor undoes this in strict order.
 */
#include "watched_folder.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "support/must.hpp"
#include "support/remove_tree.hpp"

namespace bench_daemon {

namespace fs = std::filesystem;
using bench_support::must;
using quenlatch_daemon::SharedWorkspace;
using quenlatch_daemon::mount_lifecycle::DirectoryWatcher;
using quenlatch_daemon::mount_lifecycle::WatchConfig;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Sorts its own copy and truncates the rank: for 20 values and 0.99, 0.99 * 19 = 18.81 picks index
// 18, the second largest. `values` must hold at least one element.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

WatchedFolder::WatchedFolder(std::string_view name, const std::function<void(const fs::path&)>& fill, int syncs)
    : root_(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
    bench_support::remove_tree(root_);
    const fs::path staged = root_ / "staged";
    fs::create_directories(staged);
    fill(staged);
    shared_ = std::make_shared<SharedWorkspace>(
        must(quenlatch_store::sqlite::Workspace::create(root_ / "ws", "file", std::nullopt)));
    must(shared_->workspace.mount_workspace(folder_, "bench"));
    // A rename works only within one filesystem, which is why the staging directory also lies
    // under `root_`.
    for (const auto& item : fs::directory_iterator(staged)) fs::rename(item.path(), folder_ / item.path().filename());
    for (int sync = 0; sync < syncs; ++sync)
        must(shared_->workspace.sync_workspace(folder_, quenlatch_protocol::Grant::owner("local-owner")));
    runner_ = std::thread([this] { io_.run(); });
    watcher_.emplace(must(DirectoryWatcher::start(io_.get_executor(), shared_, pool_, folder_,
                                                  WatchConfig{kDebounce, std::chrono::milliseconds(1000),
                                                              std::chrono::milliseconds(0)})));
}

WatchedFolder::~WatchedFolder() {
    // `stop` needs the thread running `io_`, so it is awaited before the guard goes; without the
    // guard `run` returns once no work is left, and the join can finish.
    boost::asio::co_spawn(io_, watcher_->stop(), boost::asio::use_future).get();
    guard_.reset();
    runner_.join();
    pool_.join();
    bench_support::remove_tree(root_);
}

std::uint64_t WatchedFolder::head() {
    const std::lock_guard lock(shared_->mutex);
    return must(shared_->workspace.status()).head_revision;
}

}  // namespace bench_daemon
