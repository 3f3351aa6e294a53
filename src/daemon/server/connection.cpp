#include "daemon/server/connection.hpp"

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "daemon/errors.hpp"
#include "daemon/ipc/execute.hpp"
#include "daemon/ipc/frame.hpp"
#include "daemon/ipc/records.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace quenlatch_daemon::server {

using quenlatch_protocol::Command;
using quenlatch_protocol::Response;

namespace {

// A reply printed in pieces that went ahead of it: an empty frame ends them.
struct Printed {};

using Reply = std::variant<Response, ipc::ErrorResponse, Printed>;

// The pieces of a printed reply on their way from the blocking pool to the
// connection, which sends them as they come. The command never waits for
// the client: a slow reader holds up its own reply, not the workspace.
class PrintedQueue : public std::enable_shared_from_this<PrintedQueue> {
public:
    explicit PrintedQueue(const asio::any_io_executor& executor) : wake_(executor) {}

    // On the pool.
    void push(std::string piece) {
        {
            const std::lock_guard lock(mutex_);
            pieces_.push_back(std::move(piece));
        }
        wake();
    }
    // On the connection's executor, once the command was answered.
    void end() {
        ended_ = true;
        wake_.cancel();
    }

    // The next piece, or none once the command was answered and every piece
    // taken. Runs on the connection's (one-threaded) executor, so that a wake
    // posted while it looks cannot come before its wait.
    Task<std::optional<std::string>> next() {
        for (;;) {
            std::optional<std::string> piece;
            {
                const std::lock_guard lock(mutex_);
                if (!pieces_.empty()) {
                    piece = std::move(pieces_.front());
                    pieces_.pop_front();
                }
            }
            if (piece || ended_) co_return piece;
            wake_.expires_at(asio::steady_timer::time_point::max());
            auto waiting = wake_.async_wait(use_nothrow);
            co_await std::move(waiting);
        }
    }

private:
    void wake() {
        asio::post(wake_.get_executor(), [queue = shared_from_this()] { queue->wake_.cancel(); });
    }

    std::mutex mutex_;
    std::deque<std::string> pieces_;
    bool ended_ = false;  // only on the connection's executor
    asio::steady_timer wake_;
};

class ConnectionCount {
public:
    explicit ConnectionCount(ServerState& state) : state_(state) {}
    // The last one to end wakes the accept loop, which arms no idle timer while any is open.
    ~ConnectionCount() {
        if (state_.open_connections.fetch_sub(1) == 1 && state_.wake) state_.wake();
    }
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;

private:
    ServerState& state_;
};

// Store work runs on the blocking pool; a job that ends by an exception is
// answered as an internal error that names it. (g++ 12 mishandles
// temporaries with destructors inside a co_await expression, so every such
// value is named first.)
Task<Reply> run_on_blocking_pool(ServerState& state, Command command, std::shared_ptr<PrintedQueue> printed) {
    auto job = [workspace = state.workspace, command = std::move(command),
                printed = std::move(printed)]() mutable -> Task<Reply> {
        const std::string name(quenlatch_protocol::command_name(command));
        try {
            const auto send = [&printed](std::string piece) { printed->push(std::move(piece)); };
            auto outcome = ipc::execute_printing(*workspace, std::move(command), send);
            if (!outcome) co_return Reply(ipc::error_response(outcome.error()));
            if (!*outcome) co_return Reply(Printed{});
            co_return Reply(std::move(**outcome));
        } catch (const std::exception& error) {
            co_return Reply(
                ipc::ErrorResponse{"internal_error", "blocking job `" + name + "` panicked: " + error.what(), {}});
        } catch (...) {
            co_return Reply(ipc::ErrorResponse{"internal_error", "blocking job `" + name + "` panicked", {}});
        }
    };
    co_return co_await asio::co_spawn(state.blocking, std::move(job), asio::use_awaitable);
}

// `mount`, `unmount`, the `sync` of a watched folder and what its commits
// failed of go to the mount lifecycle; everything else to the store.
Task<Reply> answer(ServerState& state, Command command, std::shared_ptr<PrintedQueue> printed) {
    if (state.mounts && state.mounts->takes(command)) {
        auto executing = state.mounts->execute(std::move(command));
        auto outcome = co_await std::move(executing);
        if (outcome) co_return Reply(std::move(*outcome));
        co_return Reply(ipc::error_response(outcome.error()));
    }
    auto running = run_on_blocking_pool(state, std::move(command), std::move(printed));
    Reply reply = co_await std::move(running);
    const auto* response = std::get_if<Response>(&reply);
    if (state.mounts && response && std::holds_alternative<quenlatch_protocol::reply::Receipt>(*response))
        state.mounts->head_moved();
    co_return reply;
}

// The answer, its printed pieces sent as they come meanwhile: the first
// failed send ends the sending, the rest dropped with the queue.
Task<Reply> answer_printing(UnixSocket& socket, ServerState& state, Command command) {
    using namespace asio::experimental::awaitable_operators;
    auto printed = std::make_shared<PrintedQueue>(socket.get_executor());
    auto answering = [](ServerState& state, Command command, std::shared_ptr<PrintedQueue> printed) -> Task<Reply> {
        auto running = answer(state, std::move(command), printed);
        Reply reply = co_await std::move(running);
        printed->end();
        co_return reply;
    };
    auto sending = [](UnixSocket& socket, std::shared_ptr<PrintedQueue> printed) -> Task<Result<void>> {
        for (;;) {
            auto next = printed->next();
            auto piece = co_await std::move(next);
            if (!piece) co_return Result<void>{};
            auto sent = co_await ipc::write_frame(socket, *piece);
            if (!sent) co_return sent;
        }
    };
    auto both = answering(state, std::move(command), printed) && sending(socket, printed);
    auto [reply, sent] = co_await std::move(both);
    if (!sent) co_return Reply(ipc::error_response(sent.error()));
    co_return std::move(reply);
}

// Replies go out from their value form: every object's members sorted by name,
// except a listing printed in pieces, which an empty frame ends. One too large
// for a frame is answered with an error that says so, never dropped with the
// connection.
std::string reply_body(const Reply& reply) {
    if (std::holds_alternative<Printed>(reply)) return {};
    if (const auto* response = std::get_if<Response>(&reply)) {
        std::string body;
        quenlatch_protocol::write_response_value(body, *response);
        if (body.size() <= ipc::kMaxFrameBytes) return body;
        return quenlatch_protocol::json::to_compact(ipc::error_response(ProtocolError::invalid(
            "reply of " + std::to_string(body.size()) + " bytes is too large: " + std::string(ipc::kFrameLimitAdvice) +
            ", and ask for fewer items (log --limit)")));
    }
    return quenlatch_protocol::json::to_compact(std::get<ipc::ErrorResponse>(reply));
}

// The next command frame, or none when the connection ended or the daemon
// began to stop first: a frame cut short by the stop is dropped unread.
struct NextFrame {
    Result<std::string> body;
    bool stopping = false;
};

Task<NextFrame> next_frame(UnixSocket& socket, ServerState& state) {
    using namespace asio::experimental::awaitable_operators;
    if (state.stopping) co_return NextFrame{fail(ProtocolError::unavailable("stopping")), true};
    auto race = ipc::read_frame(socket) || state.stop_signal->async_wait(use_nothrow);
    auto outcome = co_await std::move(race);
    if (outcome.index() == 0) co_return NextFrame{std::move(std::get<0>(outcome)), false};
    co_return NextFrame{fail(ProtocolError::unavailable("stopping")), true};
}

// Every command read is answered; one that was not read is refused with a
// frame that lets the client send it again.
Task<void> refuse_stopping(UnixSocket& socket) {
    const std::string stopping = quenlatch_protocol::json::to_compact(ipc::ErrorResponse{
        std::string(ipc::codes::kDaemonStopping), std::string(ipc::kDaemonStoppingMessage), {}});
    co_await ipc::write_frame(socket, stopping);
}

}  // namespace

Task<void> serve_connection(UnixSocket socket, std::string requested_workspace_id, std::shared_ptr<ServerState> state) {
    const ConnectionCount count(*state);
    if (requested_workspace_id != state->workspace->id) {
        const std::string mismatch = quenlatch_protocol::json::to_compact(ipc::ErrorResponse{
            std::string(ipc::codes::kWorkspaceIdentityMismatch), std::string(ipc::kIdentityMismatchMessage), {}});
        co_await ipc::write_frame(socket, mismatch);
        co_return;
    }
    for (;;) {
        auto next = co_await next_frame(socket, *state);
        if (next.stopping) {
            co_await refuse_stopping(socket);
            co_return;
        }
        auto& body = next.body;
        if (!body) co_return;
        auto command = quenlatch_protocol::read_command(*body);
        if (!command) co_return;
        if (std::holds_alternative<quenlatch_protocol::cmd::Shutdown>(*command)) {
            // Written from its structure: {"type":"empty"}.
            std::string empty;
            quenlatch_protocol::write_response(empty, Response(quenlatch_protocol::reply::Empty{}));
            co_await ipc::write_frame(socket, empty);
            state->shutdown_requested.store(true);
            if (state->wake) state->wake();
            co_return;
        }
        const bool printing = ipc::asks_printed(*command);
        auto answering = printing ? answer_printing(socket, *state, std::move(*command))
                                  : answer(*state, std::move(*command), nullptr);
        Reply reply = co_await std::move(answering);
        const std::string body_out = reply_body(reply);
        const auto sent = co_await ipc::write_frame(socket, body_out);
        if (!sent) co_return;
        state->stamp_activity();
    }
}

}  // namespace quenlatch_daemon::server
