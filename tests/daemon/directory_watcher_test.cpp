// The watcher of a synchronized directory in this process, on real inotify
// and a real workspace: its configuration, the overflow of the kernel's
// event queue, and edits that arrive while a sync runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include "daemon/mount_lifecycle/directory_watcher.hpp"
#include "daemon/mount_lifecycle/mount_lifecycle.hpp"
#include "store/sqlite/ids.hpp"
#include "daemon_fixture.hpp"
#include "support/scoped_env.hpp"
#include "../store/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using quenlatch_daemon::SharedWorkspace;
using quenlatch_daemon::Task;
using quenlatch_daemon::mount_lifecycle::DirectoryWatcher;
using quenlatch_daemon::mount_lifecycle::SingleFlight;
using quenlatch_daemon::mount_lifecycle::WatchConfig;
using test_support::ScopedEnv;

TEST(WatchConfig, TakesTheEnvironmentOnlyInRange) {
    struct Case {
        std::optional<std::string> debounce, max_wait;
        long expected_debounce, expected_max;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 1500, 10000}, {"", std::nullopt, 1500, 10000},
        {"20ms", std::nullopt, 1500, 10000},       {" 20", std::nullopt, 1500, 10000},
        {"-20", std::nullopt, 1500, 10000},        {"19", std::nullopt, 1500, 10000},
        {"+20", std::nullopt, 20, 10000},          {"60000", std::nullopt, 60000, 10000},
        {"60001", std::nullopt, 1500, 10000},      {std::nullopt, "300000", 1500, 300000},
        {std::nullopt, "300001", 1500, 10000},     {"2000", "1999", 2000, 10000},
        {"20000", std::nullopt, 20000, 10000},
    };
    for (const auto& c : cases) {
        const ScopedEnv debounce("OLTO_DRIVE_WATCH_DEBOUNCE_MS", c.debounce);
        const ScopedEnv max_wait("OLTO_DRIVE_WATCH_MAX_MS", c.max_wait);
        const WatchConfig config = WatchConfig::from_environment();
        EXPECT_EQ(config.debounce.count(), c.expected_debounce) << c.debounce.value_or("unset");
        EXPECT_EQ(config.max_wait.count(), c.expected_max) << c.max_wait.value_or("unset");
    }
}

// A workspace with a synchronized folder, and the daemon's runtime and
// blocking pool running in this process.
class Watched : public ::testing::Test {
protected:
    Watched() {
        auto created = store_test::create_workspace(temp.path() / "ws");
        shared = std::make_shared<SharedWorkspace>(std::move(created));
        store_test::value_of(shared->workspace.mount_workspace(folder, "agent"));
        runner = std::thread([this] { io.run(); });
    }
    ~Watched() override {
        if (watcher) asio::co_spawn(io, watcher->stop(), asio::use_future).get();
        guard.reset();
        runner.join();
        pool.join();
    }

    void start(WatchConfig config) {
        auto started = DirectoryWatcher::start(io.get_executor(), shared, pool, folder, config);
        ASSERT_TRUE(started) << started.error().message();
        watcher.emplace(std::move(*started));
    }
    // The head's tree and the folder agree within `limit` (a shallow
    // comparison, without the bytes, for large folders).
    bool settles(std::chrono::seconds limit = 60s, bool shallow = false) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard lock(shared->mutex);
                last_folder = store_test::folder_view(folder, shallow);
                last_tree = store_test::tree_view(shared->workspace, std::nullopt, shallow);
                if (last_folder == last_tree) return true;
            }
            std::this_thread::sleep_for(300ms);
        }
        for (const auto& [path, value] : last_folder)
            if (!last_tree.contains(path) || last_tree[path] != value) ADD_FAILURE() << "folder holds " << path;
        for (const auto& [path, value] : last_tree)
            if (!last_folder.contains(path)) ADD_FAILURE() << "tree holds " << path;
        return false;
    }
    store_test::FlatTree last_folder, last_tree;
    std::uint64_t head() {
        const std::lock_guard lock(shared->mutex);
        return store_test::value_of(shared->workspace.status()).head_revision;
    }

    store_test::TempDir temp;
    fs::path folder = temp.path() / "Drive";
    std::shared_ptr<SharedWorkspace> shared;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
    asio::thread_pool pool{2};
    std::thread runner;
    std::optional<DirectoryWatcher> watcher;
};

TEST_F(Watched, AnOverflowingEventQueueStillConverges) {
    // The files exist before the watch; afterwards each gets three events
    // (content, close, mode) from plain system calls: 30,000 events, far more
    // than the kernel queues (16,384 by default), land well inside the delay
    // before the watch's first read, even in a sanitized build.
    std::vector<std::string> files;
    for (int d = 0; d < 100; ++d) {
        fs::create_directories(folder / ("d" + std::to_string(d)));
        for (int f = 0; f < 100; ++f) {
            files.push_back((folder / ("d" + std::to_string(d)) / ("f" + std::to_string(f))).native());
            std::ofstream{files.back()};
        }
    }
    start({20ms, 200ms, 5000ms});
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string text = std::to_string(i / 100) + "/" + std::to_string(i % 100);
        const int fd = ::open(files[i].c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << files[i];
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        ASSERT_EQ(::chmod(files[i].c_str(), 0640), 0);
    }
    EXPECT_TRUE(settles(180s, true));
    EXPECT_GE(watcher->rescans(), 1u);
    // New directories made after the overflow are watched too.
    fs::create_directories(folder / "d7" / "later");
    std::ofstream(folder / "d7" / "later" / "new.txt") << "after";
    EXPECT_TRUE(settles(60s, true));
}

// Two watched folders of one workspace share its one push: never two at a
// time, and the last push starts after the last commit.
TEST_F(Watched, FoldersOfOneWorkspacePushOneAtATime) {
    const fs::path other = temp.path() / "Other";
    store_test::value_of(shared->workspace.mount_workspace(other, "agent"));
    struct Pushes {
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> runs{0};
        std::atomic<std::uint64_t> head_seen{0};
    };
    auto pushes = std::make_shared<Pushes>();
    auto flight = std::make_shared<SingleFlight>(io.get_executor(), [this, pushes]() -> Task<void> {
        const int now_running = ++pushes->running;
        pushes->most = std::max(pushes->most.load(), now_running);
        pushes->head_seen = head();
        asio::steady_timer pause(co_await asio::this_coro::executor, 300ms);
        co_await pause.async_wait(quenlatch_daemon::use_nothrow);
        --pushes->running;
        ++pushes->runs;
    });
    const WatchConfig quick{20ms, 200ms, 0ms};
    auto first = DirectoryWatcher::start(io.get_executor(), shared, pool, folder, quick, flight);
    auto second = DirectoryWatcher::start(io.get_executor(), shared, pool, other, quick, flight);
    ASSERT_TRUE(first && second);
    for (int i = 0; i < 8; ++i) {
        std::ofstream(folder / ("a" + std::to_string(i))) << i;
        std::ofstream(other / ("b" + std::to_string(i))) << i;
        std::this_thread::sleep_for(150ms);
    }
    // Quiet: the folders are committed and the push that saw the last head has ended.
    bool quiet = false;
    for (int i = 0; i < 300 && !quiet; ++i) {
        std::this_thread::sleep_for(100ms);
        quiet = head() >= 2 && pushes->head_seen == head() && pushes->running == 0;
    }
    EXPECT_TRUE(quiet) << "head " << head() << ", last push saw " << pushes->head_seen;
    EXPECT_EQ(pushes->most, 1);
    EXPECT_GE(pushes->runs, 2);
    asio::co_spawn(io, first->stop(), asio::use_future).get();
    asio::co_spawn(io, second->stop(), asio::use_future).get();
}

TEST(WatchSignals, AnEditDuringASyncIsHandedOnNotDropped) {
    asio::io_context io;
    quenlatch_daemon::mount_lifecycle::WatchSignals signals(io.get_executor());
    signals.begin_sync();
    signals.changed();
    EXPECT_FALSE(signals.notifications.ready());
    EXPECT_TRUE(signals.end_sync());
    signals.changed();
    EXPECT_TRUE(signals.notifications.ready());
}

// Edits land while the loop's sync refreshes many files written elsewhere:
// they are committed without any further event.
TEST_F(Watched, AnEditDuringASyncIsCommittedWithoutAnotherEvent) {
    start({20ms, 100ms, 0ms});
    {
        const std::lock_guard lock(shared->mutex);
        for (int batch = 0; batch < 20; ++batch) {
            quenlatch_protocol::CommitRequest request;
            request.base_revision = store_test::value_of(shared->workspace.status()).head_revision;
            request.operation_id = store_test::value_of(quenlatch_store::sqlite::random_uuid());
            request.actor = {"local-owner", "s", "t", "elsewhere"};
            if (batch == 0) request.operations.emplace_back(quenlatch_protocol::op::CreateDir{"remote", 0755});
            for (int f = 0; f < 99; ++f)
                request.operations.emplace_back(quenlatch_protocol::op::Write{
                    "remote/" + std::to_string(batch) + "-" + std::to_string(f), {'x'}, 0644});
            store_test::value_of(shared->workspace.commit(std::move(request), quenlatch_protocol::Grant::local_owner()));
        }
    }
    std::ofstream(folder / "first.txt") << "one";
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(50ms);
        std::ofstream(folder / ("during-" + std::to_string(i) + ".txt")) << i;
    }
    // The edits wait for the sync that writes the 1,980 files into the folder,
    // and for the next one that reads them back: minutes under the sanitizers.
    EXPECT_TRUE(settles(180s, true));
    EXPECT_TRUE(fs::exists(folder / "remote" / "0-0"));
}

TEST_F(Watched, NamesThatAreNeverPublishedStartNoCommit) {
    start({20ms, 100ms, 0ms});
    const std::uint64_t before = head();
    fs::create_directories(folder / ".git" / "objects");
    std::ofstream(folder / ".git" / "objects" / "x") << "x";
    fs::create_directories(folder / "node_modules" / "pkg");
    std::ofstream(folder / "node_modules" / "pkg" / "index.js") << "x";
    std::ofstream(folder / "db.sqlite-wal") << "x";
    std::ofstream(folder / "._resource") << "x";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(head(), before);
}

// A file being written while the loop's sync runs is committed once it has
// been quiet for the quiet period, not at once as the sync ends.
TEST_F(Watched, AnEditDuringASyncWaitsForItsOwnQuietPeriod) {
    // The signals reach the test through the change feed's hook.
    std::shared_ptr<quenlatch_daemon::mount_lifecycle::WatchSignals> signals;
    auto feed = [&signals](const asio::any_io_executor&, asio::thread_pool&, const std::shared_ptr<SharedWorkspace>&,
                           const fs::path&, const std::shared_ptr<quenlatch_daemon::mount_lifecycle::WatchSignals>& given) {
        signals = given;
        return quenlatch_daemon::mount_lifecycle::StopFeed([]() -> Task<void> { co_return; });
    };
    auto started = DirectoryWatcher::start(io.get_executor(), shared, pool, folder, {2000ms, 20000ms, 0ms}, nullptr, feed);
    ASSERT_TRUE(started) << started.error().message();
    watcher.emplace(std::move(*started));
    // A first commit: the loop has read the head it starts from, which needs the workspace.
    const std::uint64_t mounted = head();
    std::ofstream(folder / "warm.txt") << "up";
    const auto committed_by = std::chrono::steady_clock::now() + 60s;
    while (head() == mounted && std::chrono::steady_clock::now() < committed_by) std::this_thread::sleep_for(50ms);
    ASSERT_GT(head(), mounted);
    const std::uint64_t start = head();
    const auto resting_by = std::chrono::steady_clock::now() + 60s;
    while (signals->syncs_running.load() != 0 && std::chrono::steady_clock::now() < resting_by)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(signals->syncs_running.load(), 0);

    const fs::path pieces = folder / "pieces.txt";
    {
        // The loop's sync of first.txt waits for the workspace while the file is begun.
        std::unique_lock lock(shared->mutex);
        std::ofstream(folder / "first.txt") << "one";
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (signals->syncs_running.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_GT(signals->syncs_running.load(), 0);
        std::ofstream(pieces, std::ios::app) << "piece 1;";
    }
    std::string whole = "piece 1;";
    for (int i = 2; i <= 8; ++i) {
        std::this_thread::sleep_for(100ms);
        const std::string piece = "piece " + std::to_string(i) + ";";
        std::ofstream(pieces, std::ios::app) << piece;
        whole += piece;
    }
    EXPECT_TRUE(settles());
    EXPECT_EQ(last_tree["pieces.txt"], "file:420:" + whole);
    EXPECT_EQ(head(), start + 2);
}

// Commits look only at what the events named (and walk whole what arrived):
// after every step the head holds what the folder holds, and a walk of the
// whole folder finds nothing left to commit.
TEST_F(Watched, CommitsOfTheNamedEntriesMatchAFullWalk) {
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(folder / "top");
    std::ofstream(folder / "top" / "kept.txt") << "kept";
    start({20ms, 200ms, 0ms});
    const auto write = [](const fs::path& file, std::string_view text) { std::ofstream(file) << text; };
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"new file deep down",
         [&] {
             fs::create_directories(folder / "a" / "b" / "c" / "d");
             write(folder / "a" / "b" / "c" / "d" / "deep.txt", "deep");
             write(folder / "a" / "b" / "mid.txt", "mid");
         }},
        {"edit", [&] { write(folder / "a" / "b" / "c" / "d" / "deep.txt", "deeper and longer"); }},
        {"mode", [&] { fs::permissions(folder / "top" / "kept.txt", fs::perms::owner_exec, fs::perm_options::add); }},
        {"delete", [&] { fs::remove(folder / "a" / "b" / "mid.txt"); }},
        {"file renamed", [&] { fs::rename(folder / "top" / "kept.txt", folder / "a" / "moved.txt"); }},
        {"directory with contents renamed", [&] { fs::rename(folder / "a" / "b", folder / "top" / "renamed"); }},
        {"directory moved in from outside",
         [&] {
             fs::create_directories(outside / "in" / "sub");
             write(outside / "in" / "one.txt", "one");
             write(outside / "in" / "sub" / "two.txt", "two");
             fs::rename(outside / "in", folder / "in");
         }},
        {"directory moved out, then edited outside",
         [&] {
             fs::rename(folder / "top" / "renamed", outside / "away");
             write(outside / "away" / "c" / "d" / "deep.txt", "not ours");
             write(outside / "away" / "new.txt", "not ours");
         }},
        {"new subdirectory filled at once",
         [&] {
             fs::create_directories(folder / "fresh" / "inner");
             for (int i = 0; i < 20; ++i) write(folder / "fresh" / "inner" / ("f" + std::to_string(i)), "x");
         }},
        {"links",
         [&] {
             fs::create_symlink("moved.txt", folder / "a" / "link");
             fs::create_directory_symlink("../in/sub", folder / "a" / "dirlink");
         }},
        {"directory replaced by a file, file by a directory",
         [&] {
             fs::remove_all(folder / "fresh" / "inner");
             write(folder / "fresh" / "inner", "now a file");
             fs::remove(folder / "a" / "moved.txt");
             fs::create_directories(folder / "a" / "moved.txt" / "below");
             write(folder / "a" / "moved.txt" / "below" / "x", "x");
         }},
        {"directory replaced by one moved over it",
         [&] {
             fs::create_directories(outside / "over");
             write(outside / "over" / "z.txt", "z");
             fs::remove_all(folder / "in" / "sub");
             fs::rename(outside / "over", folder / "in" / "sub");
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        ASSERT_TRUE(settles(60s)) << name;
        const std::lock_guard lock(shared->mutex);
        const auto full = store_test::value_of(shared->workspace.collect_checkout(folder));
        EXPECT_TRUE(full.operations.empty()) << name << ": a full walk still finds " << full.operations.size();
    }
    // The watcher may still be syncing on its pool: the workspace is read under its lock.
    const std::lock_guard lock(shared->mutex);
    EXPECT_FALSE(store_test::tree_view(shared->workspace).contains("top/renamed"));
}

TEST(SingleFlight, ARequestDuringAPushRunsOnceMoreAfterIt) {
    asio::io_context io;
    int runs = 0;
    std::shared_ptr<quenlatch_daemon::mount_lifecycle::SingleFlight> flight;
    flight = std::make_shared<quenlatch_daemon::mount_lifecycle::SingleFlight>(io.get_executor(), [&]() -> Task<void> {
        ++runs;
        // Two requests while the first push runs: one more push, not two.
        if (runs == 1) {
            flight->request();
            flight->request();
        }
        co_return;
    });
    flight->request();
    io.run();
    EXPECT_EQ(runs, 2);
    // Once it has ended, the next request starts a push again.
    flight->request();
    io.restart();
    io.run();
    EXPECT_EQ(runs, 3);
}

}  // namespace

namespace daemon_test {
namespace {

// A daemon that would stop at once for idleness stays up while a folder is
// mounted, and stops once it is unmounted.
TEST_F(DaemonTest, AMountedFolderKeepsTheDaemonUp) {
    create_workspace();
    store_credential();
    const ScopedEnv idle("QL_TEST_IDLE_SECONDS", "0");
    const std::string folder = (root_ / "Drive").string();
    auto mounted = request(quenlatch_protocol::cmd::Mount{folder, "agent", false, std::nullopt});
    ASSERT_TRUE(mounted) << mounted.error().message();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(lock_held(workspace()));

    auto unmounted = request(quenlatch_protocol::cmd::Unmount{folder});
    ASSERT_TRUE(unmounted) << unmounted.error().message();
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i) {
        std::this_thread::sleep_for(100ms);
        stopped = !lock_held(workspace());
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace daemon_test
