#include "daemon/mount_lifecycle/directory_watcher.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "daemon/daemon_log.hpp"
#include "daemon/mount_lifecycle/blocking_job.hpp"
#include "protocol/utf8.hpp"
#include "store/mount/marker.hpp"
#include "store/mount/speed_scratch.hpp"
#include "store/checkout/checkout.hpp"
#include "store/sqlite/room.hpp"

namespace quenlatch_daemon::mount_lifecycle {

namespace fs = std::filesystem;
using quenlatch_protocol::Grant;
using quenlatch_protocol::MountStatus;
using quenlatch_protocol::Result;
using Clock = std::chrono::steady_clock;

namespace {

// After a failed sync the loop waits this long before the next, doubled after
// each failure up to the longest; edits made meanwhile wait with it.
constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLongestRetry{60000};

// Whether an event names something a commit could carry: not the root
// itself, nothing below a name that is never published.
bool publishable(const std::string& root, std::string_view path) {
    if (!path.starts_with(root)) return false;
    std::string_view rest = path.substr(root.size());
    bool below_root = false;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (!component.empty() && component != ".") {
            if (quenlatch_store::sqlite::is_unpublished_name(component)) return false;
            below_root = true;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return below_root;
}

// (g++ 12 mishandles temporaries with destructors inside a co_await
// expression: every task is made in a statement of its own first.)
Task<std::uint64_t> head_revision(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool) {
    auto reading = with_workspace<quenlatch_protocol::WorkspaceStatus>(std::move(workspace), pool,
                                                                        [](auto& opened) { return opened.status(); });
    const auto status = co_await std::move(reading);
    co_return status ? status->head_revision : 0;
}

// The entries newly left out of the folder's commits are told once, in one
// line of the log.
void report_left_out(const fs::path& folder, const fs::path& edited_as,
                     const std::vector<quenlatch_store::mount::LeftOutEntry>& known) {
    const auto after = quenlatch_store::mount::read_mount_registry(folder);
    if (!after) return;
    std::vector<quenlatch_store::mount::LeftOutEntry> told;
    std::ranges::copy_if(after->left_out, std::back_inserter(told),
                         [&](const auto& entry) { return std::ranges::find(known, entry) == known.end(); });
    if (!told.empty())
        log_report(quenlatch_store::mount::left_out_texts(told) + " (in " +
                   quenlatch_protocol::utf8::lossy(edited_as.native()) + ")");
}

// Making room in the workspace changes nothing in the folder: a file left
// out for want of it is tried again as a failed sync is.
bool waits_for_room(const fs::path& folder) {
    const auto registry = quenlatch_store::mount::read_mount_registry(folder);
    return registry && std::ranges::any_of(registry->left_out, [](const auto& entry) {
               return quenlatch_store::sqlite::no_room_reason(entry.reason);
           });
}

void drain(WatchSignals& signals) {
    while (signals.notifications.try_receive([](boost::system::error_code) {})) {
    }
}

struct LoopInputs {
    fs::path path;
    // The folder named in what the loop tells.
    fs::path edited_as;
    WatchConfig config;
    std::shared_ptr<SharedWorkspace> workspace;
    asio::thread_pool* pool;
    std::shared_ptr<WatchSignals> signals;
    std::shared_ptr<SingleFlight> pushes;
};

// Waits until `deadline`, taking notifications meanwhile; with `latest`,
// each one moves the deadline to a quiet period later, up to `latest`. False
// when the loop is to end instead.
Task<bool> wait_until(const LoopInputs& in, asio::steady_timer& timer, Clock::time_point deadline,
                      std::optional<Clock::time_point> latest = std::nullopt) {
    using namespace asio::experimental::awaitable_operators;
    for (;;) {
        timer.expires_at(deadline);
        auto race = in.signals->notifications.async_receive(use_nothrow) || timer.async_wait(use_nothrow);
        auto outcome = co_await std::move(race);
        if (in.signals->stop.load()) co_return false;
        if (outcome.index() == 1) co_return true;
        if (std::get<0>(std::get<0>(outcome))) co_return false;  // the channel closed
        // A burst's wait ends once only a head that moved is left to follow.
        if (latest && in.signals->only_head_moved()) co_return true;
        if (latest) deadline = std::min(Clock::now() + in.config.debounce, *latest);
    }
}

// Waits for the burst that begins with a notification to settle.
Task<bool> settle(const LoopInputs& in, asio::steady_timer& timer) {
    const auto latest = Clock::now() + in.config.max_wait;
    auto waiting = wait_until(in, timer, std::min(Clock::now() + in.config.debounce, latest), latest);
    co_return co_await std::move(waiting);
}

Task<void> run_debounce_loop(LoopInputs in) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto reading = head_revision(in.workspace, *in.pool);
    std::uint64_t last_revision = co_await std::move(reading);
    // While syncs fail: the wait before the next, and the failures told so far.
    std::optional<std::chrono::milliseconds> retry;
    std::set<std::string> told;
    // While a file waits for room: the wait before the next look at it.
    std::optional<std::chrono::milliseconds> room;
    for (;;) {
        if (const auto wait = retry ? retry : room) {
            // Tried again without waiting for an edit: the cause (a full disk) may be gone by itself.
            if (!co_await wait_until(in, timer, Clock::now() + *wait)) co_return;
        } else {
            auto [closed] = co_await in.signals->notifications.async_receive(use_nothrow);
            if (closed || in.signals->stop.load()) co_return;
        }
        // A burst, and another after its sync when edits arrived during it:
        // they are committed once they too have settled, never half written.
        for (bool again = true; again;) {
            if (!in.signals->only_head_moved() && !co_await settle(in, timer)) co_return;
            if (quenlatch_store::mount::speed_test_running(in.path, in.edited_as)) {
                drain(*in.signals);
                break;
            }
            in.signals->head_moved.store(false);
            in.signals->begin_sync();
            auto changes = in.signals->take_changes();
            auto syncing = sync_backing(in.workspace, *in.pool, in.path, Grant::local_owner(), changes, in.edited_as);
            const Result<MountStatus> status = co_await std::move(syncing);
            if (!status) in.signals->give_back(changes);
            again = in.signals->end_sync() && status;
            if (!status) {
                // Nobody waits for this sync's answer: its failure is told in the
                // log once, and shown until a sync succeeds.
                std::string failure = "edits in " + quenlatch_protocol::utf8::lossy(in.edited_as.native()) +
                                      " were not committed: " + status.error().to_string();
                if (told.insert(failure).second) log_report(failure);
                in.signals->set_failure(std::move(failure));
                retry = retry ? std::min(*retry * 2, kLongestRetry) : kFirstRetry;
                continue;
            }
            if (retry) {
                retry.reset();
                told.clear();
                in.signals->set_failure(std::nullopt);
            }
            if (waits_for_room(in.path)) room = room ? std::min(*room * 2, kLongestRetry) : kFirstRetry;
            else room.reset();
            // A sync that held a conflict may have committed the rest.
            if (status->revision > last_revision) {
                last_revision = status->revision;
                if (in.pushes) in.pushes->request();
            }
        }
    }
}

}  // namespace

void SingleFlight::request() {
    if (state_->running) {
        state_->again = true;
        return;
    }
    state_->running = true;
    auto run = [](std::shared_ptr<State> state) -> Task<void> {
        do {
            state->again = false;
            auto pushing = state->push();
            co_await std::move(pushing);
        } while (state->again);
        state->running = false;
    };
    auto running = run(state_);
    asio::co_spawn(state_->executor, std::move(running), asio::detached);
}

void WatchSignals::note(std::string path, bool arrived) {
    const std::lock_guard lock(changes_mutex_);
    if (!changes_.everything) changes_.add(std::move(path), arrived);
}

void WatchSignals::note_everything() {
    const std::lock_guard lock(changes_mutex_);
    changes_ = {};
}

bool WatchSignals::only_head_moved() const {
    const std::lock_guard lock(changes_mutex_);
    return head_moved.load() && !changes_.everything && changes_.named.empty();
}

quenlatch_store::sqlite::CopyChanges WatchSignals::take_changes() {
    const std::lock_guard lock(changes_mutex_);
    return std::exchange(changes_, quenlatch_store::sqlite::CopyChanges::none());
}

void WatchSignals::give_back(const quenlatch_store::sqlite::CopyChanges& changes) {
    const std::lock_guard lock(changes_mutex_);
    changes_.merge(changes);
}

void WatchSignals::set_failure(std::optional<std::string> failure) {
    const std::lock_guard lock(changes_mutex_);
    failure_ = std::move(failure);
}

std::optional<std::string> WatchSignals::failure() const {
    const std::lock_guard lock(changes_mutex_);
    return failure_;
}

void WatchSignals::changed() {
    if (syncs_running.load() == 0) {
        notify();
        return;
    }
    arrived_while_syncing.store(true);
    // The sync may have ended between the two looks; then no one would see the flag.
    if (syncs_running.load() == 0) notify();
}

void WatchSignals::begin_sync() {
    arrived_while_syncing.store(false);
    syncs_running.fetch_add(1);
}

bool WatchSignals::end_sync() {
    syncs_running.fetch_sub(1);
    return arrived_while_syncing.exchange(false);
}

Result<DirectoryWatcher> DirectoryWatcher::start(const asio::any_io_executor& executor,
                                                 std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool,
                                                 fs::path path, WatchConfig config, std::shared_ptr<SingleFlight> pushes,
                                                 const HostedFeed& feed, const fs::path& edited_as) {
    DirectoryWatcher watcher;
    watcher.path_ = path;
    watcher.signals_ = std::make_shared<WatchSignals>(executor);
    watcher.finished_ =
        std::make_shared<asio::experimental::concurrent_channel<void(boost::system::error_code)>>(executor, 1);
    fs::path named = edited_as.empty() ? path : edited_as;
    auto callback = [signals = watcher.signals_, root = path.native(),
                     named](const quenlatch_platform::WatchEvent& event) {
        if (event.overflow || event.unwatched)
            signals->note_everything();
        else if (publishable(root, event.path))
            signals->note(event.path.substr(root.size() + 1), event.arrived);
        else
            return;
        // During a speed test an edit is only noted: the next commit after it carries it.
        if (event.overflow || !quenlatch_store::mount::speed_test_running(root, named)) signals->changed();
    };
    auto descend = [](std::string_view name) { return !quenlatch_store::sqlite::is_unpublished_name(name); };
    QL_TRY(watcher.watch_, quenlatch_platform::RecursiveWatch::start(path, descend, callback,
                                                                      {config.first_read_delay}));
    if (feed) watcher.stop_feed_ = feed(executor, pool, workspace, path, watcher.signals_);
    LoopInputs inputs{std::move(path), std::move(named), config, std::move(workspace), &pool, watcher.signals_,
                      std::move(pushes)};
    asio::co_spawn(executor, run_debounce_loop(std::move(inputs)),
                   [finished = watcher.finished_](std::exception_ptr) { finished->try_send(boost::system::error_code{}); });
    return watcher;
}

Task<void> DirectoryWatcher::stop() {
    signals_->stop.store(true);
    watch_.reset();  // no event is delivered after this
    signals_->notifications.close();
    co_await finished_->async_receive(use_nothrow);
    if (stop_feed_) {
        auto ending = stop_feed_();
        co_await std::move(ending);
    }
}

Task<Result<MountStatus>> sync_backing(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool,
                                       fs::path path, Grant grant, quenlatch_store::sqlite::CopyChanges changes,
                                       fs::path edited_as) {
    if (edited_as.empty()) edited_as = path;
    std::string what = "committing and refreshing the folder " + quenlatch_protocol::utf8::lossy(edited_as.native());
    auto work = [path = std::move(path), grant = std::move(grant), changes = std::move(changes),
                 edited_as = std::move(edited_as)](auto& opened) {
        const auto before = quenlatch_store::mount::read_mount_registry(path);
        auto status = opened.sync_workspace(path, grant, changes);
        report_left_out(path, edited_as,
                        before ? before->left_out : std::vector<quenlatch_store::mount::LeftOutEntry>{});
        // A commit that went through found room on the disk: so does the log.
        if (status) write_unwritten_reports();
        return status;
    };
    auto syncing = with_workspace<MountStatus>(std::move(workspace), pool, std::move(work), std::move(what));
    auto status = co_await std::move(syncing);
    co_return status;
}

}  // namespace quenlatch_daemon::mount_lifecycle
