// A watched synchronized directory in this process, on real inotify, shared by
// the benchmarks that time edits to revisions.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "daemon/mount_lifecycle/directory_watcher.hpp"

namespace bench_daemon {

using Clock = std::chrono::steady_clock;
inline constexpr auto kDebounce = std::chrono::milliseconds(20);

double milliseconds(Clock::duration duration);
double percentile(std::vector<double> values, double fraction);

// A workspace in a fresh directory under the temporary one whose folder starts
// with what `fill` writes: those files enter the workspace as its first
// revisions, then the folder is committed `syncs` times and watched.
class WatchedFolder {
public:
    WatchedFolder(std::string_view name, const std::function<void(const std::filesystem::path&)>& fill, int syncs = 1);
    ~WatchedFolder();
    WatchedFolder(const WatchedFolder&) = delete;
    WatchedFolder& operator=(const WatchedFolder&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& root() const { return root_; }
    std::shared_ptr<quenlatch_daemon::SharedWorkspace> shared() const { return shared_; }
    std::uint64_t head();

private:
    std::filesystem::path root_;
    std::filesystem::path folder_ = root_ / "Drive";
    std::shared_ptr<quenlatch_daemon::SharedWorkspace> shared_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
        boost::asio::make_work_guard(io_);
    boost::asio::thread_pool pool_{2};
    std::thread runner_;
    std::optional<quenlatch_daemon::mount_lifecycle::DirectoryWatcher> watcher_;
};

}  // namespace bench_daemon
