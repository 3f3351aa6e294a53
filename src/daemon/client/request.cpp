#include "daemon/client/request.hpp"

#include <chrono>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <unistd.h>

#include "daemon/client/handshake.hpp"
#include "daemon/client/spawn.hpp"
#include "daemon/errors.hpp"
#include "daemon/ipc/frame.hpp"
#include "daemon/ipc/records.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/workspace_lock.hpp"

namespace quenlatch_daemon {

namespace fs = std::filesystem;
namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Command;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Response;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr auto kStartingDaemonWait = std::chrono::seconds(5);
constexpr int kStartAttempts = 80;
// How long a daemon that acknowledged `shutdown` may take to let its lock go.
constexpr auto kShutdownWait = std::chrono::seconds(10);

bool socket_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Removes a socket file that no daemon holds, under the lock, so that no
// daemon can bind a new one meanwhile.
void remove_stale_socket(const fs::path& workspace, const fs::path& path) {
    if (auto lock = WorkspaceLock::acquire(workspace)) ::unlink(path.c_str());
}

Task<void> pause() {
    asio::steady_timer timer(co_await asio::this_coro::executor, kRetryPause);
    co_await timer.async_wait(use_nothrow);
}

Task<Result<UnixSocket>> open_connection(const fs::path& path) {
    UnixSocket socket(co_await asio::this_coro::executor);
    const UnixEndpoint endpoint(path.native());
    auto [error] = co_await socket.async_connect(endpoint, use_nothrow);
    if (error) co_return fail(io_error(error));
    co_return std::move(socket);
}

Task<Result<UnixSocket>> connect_and_handshake(const fs::path& path, const std::string& workspace_id,
                                               const std::optional<SecretText>& passphrase) {
    auto socket = co_await open_connection(path);
    if (!socket) co_return socket;
    if (auto greeted = co_await handshake(*socket, workspace_id, passphrase); !greeted)
        co_return fail(std::move(greeted).error());
    co_return socket;
}

// After a start: every failure is retried until the started program exits
// or the attempts run out.
Task<Result<UnixSocket>> wait_for_started(const fs::path& path, const std::string& workspace_id,
                                          const std::optional<SecretText>& passphrase, DaemonProcess process) {
    std::string last_failure;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        auto socket = co_await open_connection(path);
        if (socket) {
            if (auto greeted = co_await handshake(*socket, workspace_id, passphrase); greeted)
                co_return socket;
            else
                last_failure = greeted.error().to_string();
        } else {
            last_failure = socket.error().message();
        }
        if (const auto status = process.poll_exit())
            co_return fail(ProtocolError::unavailable("the local drive helper exited before it was ready (status " +
                                                      *status + "). See the workspace daemon.log for details"));
        co_await pause();
    }
    co_return fail(ProtocolError::unavailable("daemon did not become ready: " + last_failure));
}

Task<void> wait_for_lock_release(const fs::path& workspace) {
    const auto deadline = Clock::now() + kShutdownWait;
    while (workspace_lock_held(workspace) && Clock::now() < deadline) co_await pause();
}

}  // namespace

Task<Result<UnixSocket>> connect(fs::path workspace, std::optional<SecretText> passphrase, bool allow_start,
                                 ClientOptions options) {
    const fs::path path = ipc::socket_path(workspace);
    // Read once per request, before anything else is touched.
    auto identified = identify_workspace(workspace, passphrase);
    if (!identified) co_return fail(std::move(identified).error());
    const std::string& workspace_id = *identified;

    // A daemon holds the workspace: the handshake's answer is final.
    if (socket_exists(path) && workspace_lock_held(workspace)) {
        if (auto socket = co_await open_connection(path)) {
            if (auto greeted = co_await handshake(*socket, workspace_id, passphrase); !greeted)
                co_return fail(std::move(greeted).error());
            co_return socket;
        }
    }
    if (socket_exists(path)) remove_stale_socket(workspace, path);
    if (auto prepared = ipc::prepare_socket_directory(path); !prepared) co_return fail(std::move(prepared).error());

    if (socket_exists(path)) {
        auto socket = co_await connect_and_handshake(path, workspace_id, passphrase);
        if (socket || socket.error().kind() != ErrorKind::Unavailable) co_return socket;
        remove_stale_socket(workspace, path);
    }

    // A daemon may be starting: wait for it while it holds the lock.
    const auto deadline = Clock::now() + kStartingDaemonWait;
    while (socket_exists(path) && workspace_lock_held(workspace)) {
        auto socket = co_await connect_and_handshake(path, workspace_id, passphrase);
        if (socket || socket.error().kind() != ErrorKind::Unavailable) co_return socket;
        if (Clock::now() >= deadline)
            co_return fail(
                ProtocolError::unavailable("the drive is taking longer to start: " + socket.error().message()));
        co_await pause();
    }

    if (!allow_start)
        co_return fail(
            ProtocolError::unavailable("daemon socket unavailable; sandboxed MCP may use exclusive embedded mode"));
    auto process = spawn(workspace, passphrase, options.daemon_program);
    if (!process) co_return fail(std::move(process).error());
    co_return co_await wait_for_started(path, workspace_id, passphrase, *process);
}

Result<Response> read_reply(std::string_view body) {
    auto value = json::parse_value(body);
    if (!value) return fail(ProtocolError::invalid("invalid IPC frame: " + value.error().message()));
    if (value->is_object() && value->contains("code")) {
        auto refused = json::from_value<ipc::ErrorResponse>(*value);
        if (!refused) return fail(ipc::json_error(refused.error()));
        return fail(ProtocolError::unavailable(refused->code + ": " + refused->message));
    }
    auto response = quenlatch_protocol::read_response(*value);
    if (!response) return fail(ipc::json_error(response.error()));
    return response;
}

Task<Result<Response>> request(fs::path workspace, std::optional<SecretText> passphrase, Command command,
                               ClientOptions options) {
    const bool shutdown = std::holds_alternative<quenlatch_protocol::cmd::Shutdown>(command);
    auto socket = co_await connect(workspace, std::move(passphrase), !shutdown, std::move(options));
    if (!socket) {
        // No daemon to stop, unless one holds the workspace and is merely slow to answer.
        if (shutdown && socket.error().kind() == ErrorKind::Unavailable && !workspace_lock_held(workspace))
            co_return Response(quenlatch_protocol::reply::Empty{});
        co_return fail(std::move(socket).error());
    }

    std::string body;
    body.reserve(128);
    quenlatch_protocol::write_command(body, command);
    if (auto sent = co_await ipc::write_frame(*socket, body); !sent) co_return fail(std::move(sent).error());
    auto reply_body = co_await ipc::read_frame(*socket);
    if (!reply_body) co_return fail(std::move(reply_body).error());
    auto reply = read_reply(*reply_body);
    boost::system::error_code ignored;
    socket->close(ignored);

    if (shutdown && reply) {
        co_await wait_for_lock_release(workspace);
        if (workspace_lock_held(workspace))
            co_return fail(ProtocolError::unavailable("the daemon accepted shutdown but still holds the workspace"));
    }
    co_return reply;
}

}  // namespace quenlatch_daemon
