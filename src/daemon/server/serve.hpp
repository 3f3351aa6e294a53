#pragma once

// The daemon's accept loop: admits each connection, starts its task, and
// decides when the daemon stops (SIGTERM or SIGINT, a `shutdown` request, or
// idleness).

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>

#include "daemon/runtime.hpp"
#include "daemon/server/server_state.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::server {

struct ServeOptions {
    std::uint64_t idle_seconds = 600;
    // Shortest wait for a connection before the idle rule is looked at: a
    // client that started the daemon has that long to connect. The loop
    // wakes for nothing else but a connection, a signal or a `shutdown`.
    std::chrono::milliseconds tick{2000};
    // Longest a connecting peer may take over its handshake.
    std::chrono::milliseconds admission_limit{5000};
    // Longest the stop waits for connections to finish the command each works on.
    std::chrono::milliseconds drain_limit{5000};
};

using Acceptor = asio::local::stream_protocol::acceptor;

// SIGTERM and SIGINT, caught from the first moment of start-up so that one
// arriving before the loop runs is not fatal but seen at its first wait.
quenlatch_protocol::Result<void> watch_stop_signals(asio::signal_set& signals);

// Returns success after a signal, a `shutdown` or the idle stop; an error
// when accepting fails.
Task<quenlatch_protocol::Result<void>> serve(Acceptor& acceptor, asio::signal_set& signals,
                                             std::shared_ptr<ServerState> state, ServeOptions options);

}  // namespace quenlatch_daemon::server
