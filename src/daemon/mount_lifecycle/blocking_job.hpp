#pragma once

// Store work of the mount lifecycle, run on the blocking pool while it holds
// the workspace mutex. A job that ends by an exception answers Unavailable
// with its text, and the daemon goes on.

#include <exception>
#include <mutex>
#include <utility>

#include <optional>
#include <string>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/runtime.hpp"
#include "daemon/shared_workspace.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

// Blocking work on a pool thread; the awaiting task resumes on its own executor.
template <class T, class Work>
Task<T> on_pool(asio::thread_pool& pool, Work work) {
    std::optional<T> outcome;
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
            asio::post(pool, [&, handler = std::move(handler)]() mutable {
                outcome.emplace(work());
                const auto executor = asio::get_associated_executor(handler);
                asio::post(executor, std::move(handler));
            });
        },
        asio::use_awaitable);
    co_return std::move(*outcome);
}

}  // namespace quenlatch_daemon

namespace quenlatch_daemon::mount_lifecycle {

template <class T, class Work>
quenlatch_protocol::Result<T> run_locked(SharedWorkspace& shared, Work& work, const std::string& what) {
    try {
        const std::lock_guard lock(shared.mutex);
        const Occupied noted(shared, what);
        return work(shared.workspace);
    } catch (const std::exception& failure) {
        return quenlatch_protocol::fail(quenlatch_protocol::ProtocolError::unavailable(failure.what()));
    } catch (...) {
        return quenlatch_protocol::fail(
            quenlatch_protocol::ProtocolError::unavailable("the blocking task ended abnormally"));
    }
}

// The work runs on a pool thread while the workspace mutex is held; `what`
// it does is told to a quick command that finds the workspace held.
template <class T, class Work>
Task<quenlatch_protocol::Result<T>> with_workspace(std::shared_ptr<SharedWorkspace> shared, asio::thread_pool& pool,
                                                   Work work, std::string what = "working on a mounted folder") {
    auto job = on_pool<quenlatch_protocol::Result<T>>(pool, [&] { return run_locked<T>(*shared, work, what); });
    co_return co_await std::move(job);
}

}  // namespace quenlatch_daemon::mount_lifecycle
