#pragma once

// One watched synchronized directory: the file-system events of its whole
// tree wake a debounce loop that commits the directory once it has been
// quiet for a while (or a burst has lasted too long), as "local-owner".
//
// Edits that arrive while a sync of the directory runs are never dropped:
// they start a burst of their own when it ends, whether the loop or an
// explicit `sync` ran it. The daemon's own writes into the directory (markers
// and their temporaries) happen under names that never wake the loop.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/thread_pool.hpp>

#include "daemon/mount_lifecycle/watch_config.hpp"
#include "daemon/runtime.hpp"
#include "daemon/shared_workspace.hpp"
#include "platform/recursive_watch.hpp"
#include "protocol/daemon/reports.hpp"
#include "store/checkout/copy_changes.hpp"

namespace quenlatch_daemon::mount_lifecycle {

// The work a new revision starts (pushing it off the machine).
using BackgroundPush = std::function<Task<void>()>;

// Runs a workspace's push at most one at a time, whichever watched folder
// asks; requests that arrive while one runs are remembered and run it once
// more after it, never dropped. Used on the runtime's one thread.
class SingleFlight {
public:
    SingleFlight(asio::any_io_executor executor, BackgroundPush push)
        : state_(std::make_shared<State>(std::move(executor), std::move(push))) {}

    void request();

private:
    struct State {
        State(asio::any_io_executor executor, BackgroundPush push)
            : executor(std::move(executor)), push(std::move(push)) {}
        asio::any_io_executor executor;
        BackgroundPush push;
        bool running = false;
        bool again = false;
    };
    std::shared_ptr<State> state_;
};

struct WatchSignals;

// Stops a watched folder's change feed and waits for its end (a push or pull
// under way runs to its end first).
using StopFeed = std::function<Task<void>()>;

// Starts the change feed of a watched folder when the workspace has a hosted
// drive; its pulls are announced through the signals like the watcher's own
// syncs. Empty when none started. The command line provides it: the hosted
// library sits beside this one.
using HostedFeed = std::function<StopFeed(const asio::any_io_executor& executor, asio::thread_pool& pool,
                                          const std::shared_ptr<SharedWorkspace>& workspace,
                                          const std::filesystem::path& directory,
                                          const std::shared_ptr<WatchSignals>& signals)>;

// What the event thread, the debounce loop and outside syncs share.
struct WatchSignals {
    explicit WatchSignals(const asio::any_io_executor& executor) : notifications(executor, 1) {}

    // What the events named since the loop's last sync began; everything
    // until the first one (what happened before the watch began is unknown).
    void note(std::string path, bool arrived);
    void note_everything();
    quenlatch_store::sqlite::CopyChanges take_changes();
    // A sync that failed leaves what it took to the next one.
    void give_back(const quenlatch_store::sqlite::CopyChanges& changes);
    // Why the loop's last sync failed; none once one succeeded.
    void set_failure(std::optional<std::string> failure);
    std::optional<std::string> failure() const;

    // Empty notifications; one pending stands for any number.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> notifications;
    std::atomic<bool> stop{false};
    std::atomic<int> syncs_running{0};
    std::atomic<bool> arrived_while_syncing{false};

    void notify() { notifications.try_send(boost::system::error_code{}); }
    // Set when the head moved elsewhere: with no edit of the folder to wait
    // for, the loop refreshes it at once rather than after a quiet period.
    std::atomic<bool> head_moved{false};
    // The head moved, and no edit of the folder waits to be committed.
    bool only_head_moved() const;
    // An edit seen by the event thread.
    void changed();
    void begin_sync();
    // Whether edits arrived while the sync ran.
    bool end_sync();

private:
    mutable std::mutex changes_mutex_;
    quenlatch_store::sqlite::CopyChanges changes_;
    std::optional<std::string> failure_;
};

class DirectoryWatcher {
public:
    // Starts the watch of `path` and its debounce loop on `executor`, and the
    // change feed when `feed` starts one. What it tells names `edited_as`, the
    // folder the user edits, where `path` is a native mount's backing; empty:
    // `path` itself.
    static quenlatch_protocol::Result<DirectoryWatcher> start(const asio::any_io_executor& executor,
                                                              std::shared_ptr<SharedWorkspace> workspace,
                                                              asio::thread_pool& pool, std::filesystem::path path,
                                                              WatchConfig config,
                                                              std::shared_ptr<SingleFlight> pushes = nullptr,
                                                              const HostedFeed& feed = {},
                                                              const std::filesystem::path& edited_as = {});

    DirectoryWatcher(DirectoryWatcher&&) = default;
    DirectoryWatcher& operator=(DirectoryWatcher&&) = default;

    const std::filesystem::path& path() const { return path_; }
    // Around a sync run from outside the loop, which walks the whole folder:
    // what the events named before it began is its to commit (given back
    // when it fails), so that the loop does not wait a quiet period for it.
    void mark_sync_start() {
        signals_->begin_sync();
        outside_ = signals_->take_changes();
    }
    // A sync that committed the whole folder ends a failure shown until then.
    void mark_sync_end(bool succeeded) {
        if (succeeded)
            signals_->set_failure(std::nullopt);
        else
            signals_->give_back(outside_);
        outside_ = quenlatch_store::sqlite::CopyChanges::none();
        if (signals_->end_sync()) signals_->notify();
    }
    // Wakes the loop as an edit would (a restarted daemon catching up).
    void poke() { signals_->notify(); }
    // Wakes the loop for a head that moved (a commit, an undo made through
    // the daemon): the folder is refreshed without a quiet period first,
    // unless edits of it are waiting too.
    void head_moved() {
        signals_->head_moved.store(true);
        signals_->notify();
    }
    std::uint64_t rescans() const { return watch_->rescans(); }
    // Why the last automatic commit failed, until one succeeds.
    std::optional<std::string> failure() const { return signals_->failure(); }

    // Ends event delivery and the loop, waiting for a sync in progress, then
    // the change feed; the loop commits nothing on its way out.
    Task<void> stop();

private:
    DirectoryWatcher() = default;

    std::filesystem::path path_;
    std::shared_ptr<WatchSignals> signals_;
    std::unique_ptr<quenlatch_platform::RecursiveWatch> watch_;
    std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> finished_;
    StopFeed stop_feed_;
    quenlatch_store::sqlite::CopyChanges outside_ = quenlatch_store::sqlite::CopyChanges::none();
};

// Commits a directory's edits (those `changes` names) and refreshes it, on
// the blocking pool. The entries it newly leaves out are told in the log as
// in `edited_as`, the folder the user edits, where `path` is a native
// mount's backing; empty: `path` itself.
Task<quenlatch_protocol::Result<quenlatch_protocol::MountStatus>> sync_backing(
    std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool, std::filesystem::path path,
    quenlatch_protocol::Grant grant, quenlatch_store::sqlite::CopyChanges changes = {},
    std::filesystem::path edited_as = {});

}  // namespace quenlatch_daemon::mount_lifecycle
