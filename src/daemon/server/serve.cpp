#include "daemon/server/serve.hpp"

#include <algorithm>
#include <csignal>
#include <optional>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "daemon/errors.hpp"
#include "daemon/server/admission.hpp"
#include "daemon/server/connection.hpp"

namespace quenlatch_daemon::server {

namespace {

enum class Waited { Connection, Quiet };

// Waits for a connection to be ready, or for `deadline` to pass when there
// is one. Both waits can be cancelled without losing anything: a ready
// connection stays in the backlog, a signal stays with its watcher.
Task<Waited> wait_for_connection(Acceptor& acceptor, std::optional<Clock::time_point> deadline) {
    using namespace asio::experimental::awaitable_operators;
    if (!deadline) {
        auto [error] = co_await acceptor.async_wait(Acceptor::wait_read, use_nothrow);
        co_return error ? Waited::Quiet : Waited::Connection;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, *deadline);
    auto race = acceptor.async_wait(Acceptor::wait_read, use_nothrow) || timer.async_wait(use_nothrow);
    auto outcome = co_await std::move(race);
    if (outcome.index() == 0 && !std::get<0>(std::get<0>(outcome))) co_return Waited::Connection;
    co_return Waited::Quiet;
}

// Noted by its own task, so that a signal arriving while the loop admits a
// connection is seen at the next wait.
Task<void> watch_signals(asio::signal_set& signals, std::shared_ptr<bool> stop_signalled, Acceptor& acceptor) {
    auto [error, number] = co_await signals.async_wait(use_nothrow);
    (void)number;
    if (error) co_return;
    *stop_signalled = true;
    acceptor.cancel();
}

// While a connection is open or a folder is watched the daemon does not stop
// for idleness, and the end of either wakes the loop: no timer is armed. Else
// the idle stop is due `idle_seconds` after the last activity, and never
// before `grace` has passed in this wait.
std::optional<Clock::time_point> idle_stop_time(const ServerState& state, std::uint64_t idle_seconds,
                                                std::chrono::milliseconds grace) {
    if (state.open_connections.load() != 0 || (state.mounts && state.mounts->watching())) return std::nullopt;
    const auto now = Clock::now();
    return std::max(now - state.idle_for() + std::chrono::seconds(idle_seconds), now + grace);
}

bool idle_stop_due(const ServerState& state, std::uint64_t idle_seconds) {
    // A watched folder keeps the daemon: nothing else would commit its edits.
    if (state.mounts && state.mounts->watching()) return false;
    if (state.open_connections.load() != 0) return false;
    return state.idle_for() >= std::chrono::seconds(idle_seconds);
}

// Until every connection has ended (or `limit` has passed): each one answers
// the command it is working on and refuses the next.
Task<void> drain_connections(ServerState& state, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (state.open_connections.load() != 0 && Clock::now() < deadline) {
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(use_nothrow);
    }
}

}  // namespace

Result<void> watch_stop_signals(asio::signal_set& signals) {
    boost::system::error_code error;
    signals.add(SIGTERM, error);
    if (!error) signals.add(SIGINT, error);
    if (error) return fail(io_error(error));
    return {};
}

Task<Result<void>> serve(Acceptor& acceptor, asio::signal_set& signals, std::shared_ptr<ServerState> state,
                         ServeOptions options) {
    const auto executor = co_await asio::this_coro::executor;
    boost::system::error_code error;
    auto stop_signalled = std::make_shared<bool>(false);
    asio::co_spawn(executor, watch_signals(signals, stop_signalled, acceptor), asio::detached);
    // Also called once the acceptor is closed, by connections that end while the daemon stops.
    state->wake = [&acceptor] {
        boost::system::error_code ignored;
        acceptor.cancel(ignored);
    };
    if (state->mounts)
        state->mounts->on_unwatched([weak = std::weak_ptr<ServerState>(state)] {
            if (const auto held = weak.lock(); held && held->wake) held->wake();
        });
    state->stop_signal.emplace(executor, asio::steady_timer::time_point::max());
    acceptor.non_blocking(true, error);
    if (error) co_return fail(io_error(error));
    if (state->mounts) asio::co_spawn(executor, state->mounts->restore(), asio::detached);

    for (;;) {
        if (*stop_signalled) break;
        const Waited waited =
            co_await wait_for_connection(acceptor, idle_stop_time(*state, options.idle_seconds, options.tick));
        if (*stop_signalled || state->shutdown_requested.load()) break;
        if (waited == Waited::Quiet) {
            if (idle_stop_due(*state, options.idle_seconds)) break;
            continue;
        }
        UnixSocket socket(executor);
        acceptor.accept(socket, error);
        if (error == asio::error::would_block || error == asio::error::try_again) continue;
        if (error) {
            state->wake = nullptr;
            co_return fail(io_error(error));
        }
        auto workspace_id = co_await admit(socket, options.admission_limit);
        if (!workspace_id) continue;  // the socket closes here
        state->stamp_activity();
        state->open_connections.fetch_add(1);
        asio::co_spawn(executor, serve_connection(std::move(socket), std::move(*workspace_id), state), asio::detached);
    }
    // No new connection is taken; those waiting are refused and reconnect.
    state->stopping = true;
    state->stop_signal->cancel();
    acceptor.close(error);
    // Watched folders have their last edits committed before the daemon ends.
    if (state->mounts) {
        auto stopping = state->mounts->stop_all();
        co_await std::move(stopping);
    }
    co_await drain_connections(*state, options.drain_limit);
    state->wake = nullptr;
    signals.cancel();
    co_return Result<void>{};
}

}  // namespace quenlatch_daemon::server
