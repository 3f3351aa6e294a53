#include "daemon/server/serve.hpp"

#include <csignal>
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

// Waits for a connection to be ready or for the tick to pass. Both waits can
// be cancelled without losing anything: a ready connection stays in the
// backlog, a signal stays with its watcher.
Task<Waited> wait_for_connection(Acceptor& acceptor, std::chrono::milliseconds tick) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, tick);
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

bool idle_stop_due(const ServerState& state, std::uint64_t idle_seconds) {
    if (state.shutdown_requested.load()) return true;
    // A watched folder keeps the daemon: nothing else would commit its edits.
    if (state.mounts && state.mounts->watching()) return false;
    if (state.open_connections.load() != 0) return false;
    return state.idle_for() > std::chrono::seconds(idle_seconds);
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
    state->wake = [&acceptor] { acceptor.cancel(); };
    state->stop_signal.emplace(executor, asio::steady_timer::time_point::max());
    acceptor.non_blocking(true, error);
    if (error) co_return fail(io_error(error));
    if (state->mounts) asio::co_spawn(executor, state->mounts->restore(), asio::detached);

    for (;;) {
        if (*stop_signalled) break;
        const Waited waited = co_await wait_for_connection(acceptor, options.tick);
        if (*stop_signalled) break;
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
