/*
 * Keeps a workspace in step with the hosted drive through one long-lived coroutine, run, which
 * connects, pushes, listens until the connection fails, sleeps and starts over. While connected,
 * listen spawns two helpers that turn frames and timer ticks into events on one channel, so pings
 * and pulls are handled one after another. Blocking work goes to the thread pool while the
 * coroutine waits. Shared joins the task to its handle: stop() sets a flag there and wakes the
 * task, whose loops look at the flag again.
 */
#include "hosted/feed/change_feed.hpp"

#include <random>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>

#include "daemon/mount_lifecycle/blocking_job.hpp"
#include "hosted/feed/feed_connection.hpp"
#include "hosted/remote/sync_state.hpp"
#include "hosted/sync/pull.hpp"
#include "hosted/sync/push.hpp"
#include "hosted/sync/ws_messages.hpp"

namespace quenlatch_daemon::feed {

namespace fs = std::filesystem;
using quenlatch_crypto::SecretText;
using quenlatch_protocol::Result;
using Clock = std::chrono::steady_clock;

namespace {

enum class EventKind { Message, Ended, Tick, Stop };

// A failed receive yields a default Event, so the kind means nothing until the error has been
// checked.
struct Event {
    EventKind kind = EventKind::Stop;
    std::string text;
};

using Events = asio::experimental::channel<void(boost::system::error_code, Event)>;
using Done = asio::experimental::channel<void(boost::system::error_code)>;

enum class Ending { Reconnect, Stopped };

}  // namespace

// The stop members have no lock, so stop() must run on the task's own executor. The pool is a
// plain reference and must outlive the task.
struct ChangeFeed::Shared {
    Shared(const asio::any_io_executor& executor, asio::thread_pool& blocking, std::shared_ptr<SharedWorkspace> opened,
           remote::HostedSyncClient hosted, std::optional<fs::path> watched, PullMarks pull_marks, ChangeFeedTiming times)
        : pool(blocking), workspace(std::move(opened)), client(std::move(hosted)), directory(std::move(watched)),
          marks(std::move(pull_marks)), timing(times), sleep(executor), finished(executor, 1) {}

    asio::thread_pool& pool;
    std::shared_ptr<SharedWorkspace> workspace;
    remote::HostedSyncClient client;
    std::optional<fs::path> directory;
    PullMarks marks;
    ChangeFeedTiming timing;

    // The stop signal and what it interrupts: the backoff's sleep, a
    // connection being opened, the listening loop's wait.
    bool stopped = false;
    asio::steady_timer sleep;
    FeedConnection* opening = nullptr;
    Events* listening = nullptr;
    // Room for one message, so a task that ended before stop() was called still leaves its signal
    // to be received.
    Done finished;
    std::minstd_rand jitter{std::random_device{}()};

    // When the channel is full, try_send drops the Stop event; the listening loop then has events
    // to receive and checks the flag before taking the next one.
    void stop() {
        stopped = true;
        sleep.cancel();
        if (opening) opening->abort();
        if (listening) listening->try_send(boost::system::error_code{}, Event{EventKind::Stop, {}});
    }
};

namespace {

// (g++ 12 mishandles temporaries with destructors inside a co_await
// expression: every task and result gets a statement of its own.)
using Shared = ChangeFeed::Shared;

// The saved remote head this workspace has synced; 0 when it cannot be read.
Task<std::uint64_t> cursor(Shared& feed, const fs::path& workspace_directory) {
    auto reading = on_pool<std::uint64_t>(feed.pool, [&] {
        const auto state = remote::HostedSyncState::load(workspace_directory, feed.client.config().drive_id);
        return state ? state->last_synced_remote_revision : 0;
    });
    co_return co_await std::move(reading);
}

// False when the stop signal ended the sleep; doubles the backoff after a full one.
Task<bool> wait_out(Shared& feed, std::chrono::milliseconds& backoff) {
    // A stop that came before the timer was armed had nothing to cancel; without this check the
    // whole delay would run.
    if (feed.stopped) co_return false;
    // Multiplied before the division to keep whole milliseconds: 1000 with a draw of 150 gives
    // 1000 + 150000 / 1000 = 1150. The random part is not carried over, so the default backoff
    // goes 1000, 2000, 4000, 8000, 16000, then 30000 instead of 32000.
    const auto stretched = backoff + backoff * std::uniform_int_distribution<int>(0, 200)(feed.jitter) / 1000;
    feed.sleep.expires_after(stretched);
    co_await feed.sleep.async_wait(use_nothrow);
    if (feed.stopped) co_return false;
    backoff = std::min(backoff * 2, feed.timing.max_backoff);
    co_return true;
}

// The outcome goes to the marks and not to the caller, so a failed pull leaves the connection
// open.
Task<void> pull(Shared& feed) {
    feed.marks.begin();
    auto pulling = on_pool<Result<sync::HostedPullReport>>(
        feed.pool, [&] { return sync::pull_remote_changes(feed.client, feed.workspace, feed.directory); });
    const auto report = co_await std::move(pulling);
    feed.marks.end();
    feed.marks.outcome(report);
}

// Sends one Ended event when reading fails, then finishes. With 16 events waiting the send
// suspends, so a long pull holds back the reading instead of letting the queue grow.
Task<void> read_frames(FeedConnection& connection, Events& events) {
    for (;;) {
        auto reading = connection.read();
        auto text = co_await std::move(reading);
        Event event = text ? Event{EventKind::Message, std::move(*text)} : Event{EventKind::Ended, {}};
        const bool ended = event.kind == EventKind::Ended;
        auto sending = events.async_send(boost::system::error_code{}, std::move(event), use_nothrow);
        auto [closed] = co_await std::move(sending);
        if (closed || ended) co_return;
    }
}

// Ticks at fixed times from the start; ticks missed while the loop was busy
// are delivered one after another.
Task<void> tick(asio::steady_timer& timer, std::chrono::milliseconds interval, Events& events) {
    // Two ways out are needed: cancelling the timer ends a wait for the next tick, closing the
    // channel ends a send held up by a full queue.
    for (auto next = Clock::now() + interval;; next += interval) {
        timer.expires_at(next);
        auto [cancelled] = co_await timer.async_wait(use_nothrow);
        if (cancelled) co_return;
        auto sending = events.async_send(boost::system::error_code{}, Event{EventKind::Tick, {}}, use_nothrow);
        auto [closed] = co_await std::move(sending);
        if (closed) co_return;
    }
}

// The helpers hold references to locals of this coroutine and to the connection, so it must not
// return before both have finished.
Task<Ending> listen(Shared& feed, FeedConnection& connection, const fs::path& workspace_directory) {
    const auto executor = co_await asio::this_coro::executor;
    Events events(executor, 16);
    Done done(executor, 2);
    asio::steady_timer ticks(executor);
    const auto report_done = [&done](std::exception_ptr) { done.try_send(boost::system::error_code{}); };
    asio::co_spawn(executor, read_frames(connection, events), report_done);
    asio::co_spawn(executor, tick(ticks, feed.timing.ping_interval, events), report_done);
    feed.listening = &events;

    Ending ending = Ending::Reconnect;
    for (;;) {
        if (feed.stopped) {
            ending = Ending::Stopped;
            break;
        }
        auto [failed, event] = co_await events.async_receive(use_nothrow);
        if (failed || event.kind == EventKind::Ended) break;
        // The event only wakes the loop; the check at its top ends it.
        if (event.kind == EventKind::Stop) continue;
        if (event.kind == EventKind::Tick) {
            auto sending = connection.send_text(sync::kWsPing);
            const Result<void> sent = co_await std::move(sending);
            if (!sent) break;
            continue;
        }
        const auto message = sync::read_ws_message(event.text);
        if (!message) continue;
        const auto head = sync::announced_head(*message);
        if (!head) continue;
        // Read again for each head, since an earlier pull may have gone past it. If heads 5, 6 and
        // 7 queue up and the pull for 5 reaches 7, the other two start nothing.
        auto reading = cursor(feed, workspace_directory);
        const std::uint64_t synced = co_await std::move(reading);
        if (*head > synced) {
            auto pulling = pull(feed);
            co_await std::move(pulling);
        }
    }

    // Cleared first so that stop() cannot reach a channel about to be destroyed. Then the timer,
    // the read and any suspended send are ended, without which the wait for the two helpers below
    // could hang.
    feed.listening = nullptr;
    ticks.cancel();
    if (ending == Ending::Stopped) {
        auto closing = connection.close();
        co_await std::move(closing);
    } else {
        connection.abort();
    }
    events.close();
    for (int running = 2; running > 0; --running) co_await done.async_receive(use_nothrow);
    co_return ending;
}

// Takes the shared_ptr by value, which keeps the state alive until the task ends even if the
// handle is gone.
Task<void> run(std::shared_ptr<Shared> feed) {
    const auto executor = co_await asio::this_coro::executor;
    auto locating = on_pool<fs::path>(feed->pool, [&] {
        const std::lock_guard lock(feed->workspace->mutex);
        return feed->workspace->workspace.root();
    });
    const fs::path workspace_directory = co_await std::move(locating);
    auto backoff = feed->timing.first_backoff;
    for (;;) {
        if (feed->stopped) co_return;
        auto reading = cursor(*feed, workspace_directory);
        const std::uint64_t after = co_await std::move(reading);
        auto fetching = on_pool<Result<SecretText>>(feed->pool, [&] { return feed->client.token_manager().get_token(); });
        Result<SecretText> fetched = co_await std::move(fetching);
        if (!fetched) {
            auto waiting = wait_out(*feed, backoff);
            if (!co_await std::move(waiting)) co_return;
            continue;
        }
        std::optional<SecretText> token(std::move(*fetched));
        const auto address =
            read_feed_address(feed->client.config().websocket_url() + "?after_revision=" + std::to_string(after));
        // The failures around this one sleep and retry; a refused address ends the task, and the
        // completion handler still signals `finished`.
        if (!address) co_return;
        auto prepared = FeedConnection::prepare(executor, *address);
        if (!prepared) {
            token.reset();
            auto waiting = wait_out(*feed, backoff);
            if (!co_await std::move(waiting)) co_return;
            continue;
        }
        std::unique_ptr<FeedConnection> connection = std::move(*prepared);
        std::optional<SecretText> authorization = bearer_header(token->view());
        token.reset();
        // Lets stop() abort the opening steps. Cleared before the connection can be destroyed, so
        // the pointer does not dangle.
        feed->opening = connection.get();
        auto opening = connection->open(authorization);
        const Result<void> opened = co_await std::move(opening);
        feed->opening = nullptr;
        // Had to last until open() was done, because the handshake reads it by reference.
        authorization.reset();
        if (feed->stopped) {
            if (opened) {
                auto closing = connection->close();
                co_await std::move(closing);
            }
            co_return;
        }
        if (!opened) {
            connection.reset();
            auto waiting = wait_out(*feed, backoff);
            if (!co_await std::move(waiting)) co_return;
            continue;
        }
        // Reset only after a completed handshake. With the defaults, a connection that then drops
        // is followed by a sleep of about 1000 ms, and a failed attempt after that by one of about
        // 2000.
        backoff = feed->timing.first_backoff;
        // The push's result is dropped: a failure does not keep the feed from listening.
        auto pushing = on_pool<bool>(feed->pool, [&] {
            return sync::push_workspace(feed->client, feed->workspace).has_value();
        });
        (void)co_await std::move(pushing);
        auto listening = listen(*feed, *connection, workspace_directory);
        const Ending ending = co_await std::move(listening);
        connection.reset();
        if (ending == Ending::Stopped) co_return;
        auto waiting = wait_out(*feed, backoff);
        if (!co_await std::move(waiting)) co_return;
    }
}

}  // namespace

ChangeFeed ChangeFeed::spawn(const asio::any_io_executor& executor, asio::thread_pool& pool,
                             std::shared_ptr<SharedWorkspace> workspace, remote::HostedSyncClient client,
                             std::optional<fs::path> directory, PullMarks marks, ChangeFeedTiming timing) {
    auto shared = std::make_shared<Shared>(executor, pool, std::move(workspace), std::move(client),
                                           std::move(directory), std::move(marks), timing);
    // The handler also runs when the task ends by an exception, so stop() is not left waiting.
    asio::co_spawn(executor, run(shared), [shared](std::exception_ptr) {
        shared->finished.try_send(boost::system::error_code{});
    });
    return ChangeFeed(std::move(shared));
}

// Works through the handle, which must stay in place until this returns. It consumes the single
// end signal.
Task<void> ChangeFeed::stop() {
    shared_->stop();
    co_await shared_->finished.async_receive(use_nothrow);
}

}  // namespace quenlatch_daemon::feed
