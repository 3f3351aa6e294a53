#pragma once

// Runs one asynchronous operation of the daemon client to its end, on a
// runtime the caller keeps (so that a connection made there stays usable for
// the next operation) or on one of its own.

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "daemon/runtime.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

template <class T>
quenlatch_protocol::Result<T> run_task_on(asio::io_context& context, Task<quenlatch_protocol::Result<T>> task) {
    std::optional<quenlatch_protocol::Result<T>> outcome;
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr failure, quenlatch_protocol::Result<T> value) {
        if (failure)
            outcome.emplace(quenlatch_protocol::fail(
                quenlatch_protocol::ProtocolError::internal("the daemon client ended abnormally")));
        else
            outcome.emplace(std::move(value));
    });
    context.restart();
    context.run();
    return std::move(*outcome);
}

template <class T>
quenlatch_protocol::Result<T> run_task(Task<quenlatch_protocol::Result<T>> task) {
    asio::io_context context(1);
    return run_task_on(context, std::move(task));
}

}  // namespace quenlatch_daemon
