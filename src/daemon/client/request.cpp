#include "daemon/client/request.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "daemon/client/handshake.hpp"
#include "daemon/client/spawn.hpp"
#include "daemon/errors.hpp"
#include "daemon/ipc/frame.hpp"
#include "daemon/ipc/records.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/peer.hpp"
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
// How long a client waits for a daemon that is starting, its own or another's.
constexpr auto kStartDeadline = std::chrono::seconds(5);
// How long a daemon that acknowledged `shutdown` may take to let its lock go.
constexpr auto kShutdownWait = std::chrono::seconds(10);

bool socket_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Removes a socket file that no daemon holds, under the lock, so that no
// daemon can bind a new one meanwhile.
void remove_stale_socket(const fs::path& workspace, const fs::path& path) {
    if (auto lock = WorkspaceLock::take(workspace)) ::unlink(path.c_str());
}

Task<void> pause() {
    asio::steady_timer timer(co_await asio::this_coro::executor, kRetryPause);
    co_await timer.async_wait(use_nothrow);
}

// A connection to whatever listens at `path`, accepted only when it runs as
// this user: nothing is sent to another user's listener.
Task<Result<UnixSocket>> open_connection(const fs::path& path) {
    UnixSocket socket(co_await asio::this_coro::executor);
    const UnixEndpoint endpoint(path.native());
    auto [error] = co_await socket.async_connect(endpoint, use_nothrow);
    if (error) co_return fail(io_error(error));
    if (!peer_is_own_user(socket.native_handle()))
        co_return fail(ProtocolError::permission("the daemon socket " + path.string() +
                                                 " is served by another user; nothing was sent"));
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

ProtocolError exited_before_ready(const fs::path& workspace, const DaemonProcess& process, const std::string& status) {
    std::string message = "the local drive helper exited before it was ready (status " + status +
                          "). See the workspace daemon.log for details";
    if (const auto reason = last_logged_text(workspace / kLogFileName, process.log_offset()))
        message += ": " + *reason;
    return ProtocolError::unavailable(std::move(message));
}

// Until the started daemon says it serves, ends without saying so, or the
// deadline passes (start_signal.hpp).
Task<void> wait_for_word(DaemonProcess& process, Clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    UnixSocket started(executor);
    boost::system::error_code error;
    started.assign(asio::local::stream_protocol(), process.take_started_fd(), error);
    if (error) co_return;
    char byte = 0;
    asio::steady_timer timer(executor, deadline);
    auto race = started.async_read_some(asio::buffer(&byte, 1), use_nothrow) || timer.async_wait(use_nothrow);
    (void)co_await std::move(race);
}

// After a start, until the deadline: the started daemon's word is awaited,
// then it is connected to (retried while it is not answering yet). The one
// started here may exit because another start won the workspace's lock; the
// winner is then the one to reach.
Task<Result<UnixSocket>> wait_for_started(const fs::path& workspace, const fs::path& path,
                                          const std::string& workspace_id,
                                          const std::optional<SecretText>& passphrase, DaemonProcess process) {
    const auto deadline = Clock::now() + kStartDeadline;
    co_await wait_for_word(process, deadline);
    for (;;) {
        auto socket = co_await connect_and_handshake(path, workspace_id, passphrase);
        if (socket || socket.error().kind() != ErrorKind::Unavailable) co_return socket;
        const auto status = process.poll_exit();
        if (status && !workspace_lock_held(workspace))
            co_return fail(exited_before_ready(workspace, process, *status));
        if (Clock::now() >= deadline) {
            if (status) co_return fail(exited_before_ready(workspace, process, *status));
            co_return fail(ProtocolError::unavailable("daemon did not become ready: " + socket.error().message()));
        }
        co_await pause();
    }
}

Task<void> wait_for_lock_release(const fs::path& workspace) {
    const auto deadline = Clock::now() + kShutdownWait;
    while (workspace_lock_held(workspace) && Clock::now() < deadline) co_await pause();
}


// A daemon that cannot be asked (no credential, keys gone, wrong passphrase)
// is still this user's: the socket's peer check proved that, and the same
// user may stop it by signal.
Task<Result<void>> stop_by_signal(const fs::path& path) {
    auto socket = co_await open_connection(path);
    if (!socket) co_return fail(std::move(socket).error());
    const auto peer = peer_credentials(socket->native_handle());
    if (!peer || peer->pid <= 0) co_return fail(ProtocolError::unavailable("the daemon's process is unknown"));
    if (::kill(peer->pid, SIGTERM) != 0) co_return fail(ipc::errno_error(errno));
    co_return Result<void>{};
}

Task<Result<Response>> shutdown_daemon(fs::path workspace, std::optional<SecretText> passphrase,
                                       ClientOptions options) {
    const fs::path path = ipc::socket_path(workspace);
    auto socket = co_await connect(workspace, std::move(passphrase), false, std::move(options));
    Result<Response> reply = fail(ProtocolError::unavailable("no daemon"));
    if (socket) {
        reply = co_await quenlatch_daemon::exchange(*socket, quenlatch_protocol::cmd::Shutdown{});
        boost::system::error_code ignored;
        socket->close(ignored);
    }
    if (!workspace_lock_held(workspace)) co_return Response(quenlatch_protocol::reply::Empty{});
    if (!reply) {
        const ProtocolError refused = socket ? reply.error() : socket.error();
        // A connection that could not even be opened leaves nothing to signal.
        if (!socket_exists(path)) co_return fail(refused);
        if (auto stopped = co_await stop_by_signal(path); !stopped) co_return fail(refused);
    }
    co_await wait_for_lock_release(workspace);
    if (workspace_lock_held(workspace))
        co_return fail(ProtocolError::unavailable("the daemon accepted shutdown but still holds the workspace"));
    co_return Response(quenlatch_protocol::reply::Empty{});
}

}  // namespace

Task<Result<UnixSocket>> connect(fs::path workspace, std::optional<SecretText> passphrase, bool allow_start,
                                 ClientOptions options) {
    co_return co_await connect_identified(std::move(workspace), std::make_shared<std::optional<std::string>>(),
                                          std::move(passphrase), allow_start, std::move(options));
}

Task<Result<UnixSocket>> connect_identified(fs::path workspace, WorkspaceId known_id,
                                            std::optional<SecretText> passphrase, bool allow_start,
                                            ClientOptions options) {
    const auto identified = [&]() -> Result<std::string> {
        if (!*known_id) {
            QL_TRY(std::string id, identify_workspace(workspace, passphrase));
            *known_id = std::move(id);
        }
        return **known_id;
    };
    const fs::path path = ipc::socket_path(workspace);
    // Before anything is connected to or sent: the directory must be ours alone.
    if (auto prepared = ipc::prepare_socket_directory(path); !prepared) co_return fail(std::move(prepared).error());

    // A daemon holds the workspace: the handshake's answer is final.
    if (socket_exists(path) && workspace_lock_held(workspace)) {
        auto id = identified();
        if (!id) co_return fail(std::move(id).error());
        auto socket = co_await open_connection(path);
        if (!socket && socket.error().kind() != ErrorKind::Unavailable) co_return socket;
        if (socket) {
            if (auto greeted = co_await handshake(*socket, *id, passphrase); !greeted)
                co_return fail(std::move(greeted).error());
            co_return socket;
        }
    }
    if (socket_exists(path)) remove_stale_socket(workspace, path);

    if (socket_exists(path)) {
        auto id = identified();
        if (!id) co_return fail(std::move(id).error());
        auto socket = co_await connect_and_handshake(path, *id, passphrase);
        if (socket || socket.error().kind() != ErrorKind::Unavailable) co_return socket;
        remove_stale_socket(workspace, path);
    }

    // A daemon may be starting: wait for it while it holds the lock.
    const auto deadline = Clock::now() + kStartDeadline;
    while (socket_exists(path) && workspace_lock_held(workspace)) {
        auto id = identified();
        if (!id) co_return fail(std::move(id).error());
        auto socket = co_await connect_and_handshake(path, *id, passphrase);
        if (socket || socket.error().kind() != ErrorKind::Unavailable) co_return socket;
        if (Clock::now() >= deadline)
            co_return fail(
                ProtocolError::unavailable("the drive is taking longer to start: " + socket.error().message()));
        co_await pause();
    }

    // No daemon answers. Without a passphrase only the custody is checked
    // before a start: the id is read while the started daemon starts. With
    // one, the keys open first, so that a wrong passphrase starts nothing.
    if (!*known_id && !passphrase) {
        if (auto custody = check_custody_without_passphrase(workspace); !custody)
            co_return fail(std::move(custody).error());
    }
    if (!allow_start)
        co_return fail(
            ProtocolError::unavailable("daemon socket unavailable; sandboxed MCP may use exclusive embedded mode"));
    if (passphrase) {
        if (auto id = identified(); !id) co_return fail(std::move(id).error());
    }
    // An empty id: no database was found, so nothing has opened the keys yet.
    const bool keys_checked = (*known_id && !(*known_id)->empty()) || (!*known_id && !passphrase);
    auto process = spawn(workspace, passphrase, options.daemon_program, keys_checked ? Custody::Opened : Custody::Check);
    if (!process) co_return fail(std::move(process).error());
    auto id = identified();
    if (!id) co_return fail(std::move(id).error());
    co_return co_await wait_for_started(workspace, path, *id, passphrase, std::move(*process));
}

// A daemon that refused the connection and closed it may have done so before
// the command was written: its waiting frame says why.
namespace {

// A reply frame's body; a connection whose reply cannot be read is closed.
Task<Result<std::string>> read_reply_frame(UnixSocket& socket) {
    auto reply_body = co_await ipc::read_frame(socket);
    if (!reply_body) {
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    co_return reply_body;
}

}  // namespace

Task<Result<Response>> exchange(UnixSocket& socket, const Command& command) {
    auto sent = co_await send_command(socket, command);
    // Only a failed transfer can leave a reply waiting; a refused frame was never sent.
    if (!sent && sent.error().kind() != ErrorKind::Unavailable) co_return fail(std::move(sent).error());
    auto reply_body = co_await read_reply_frame(socket);
    // The daemon's own answer tells more than the failed transfer.
    if (!reply_body) co_return fail(sent ? std::move(reply_body).error() : std::move(sent).error());
    co_return read_reply(*reply_body);
}

Task<Result<void>> send_command(UnixSocket& socket, const Command& command) {
    std::string body;
    body.reserve(128);
    quenlatch_protocol::write_command(body, command);
    co_return co_await ipc::write_frame(socket, body);
}

Task<Result<Response>> receive_reply(UnixSocket& socket) {
    auto reply_body = co_await read_reply_frame(socket);
    if (!reply_body) co_return fail(std::move(reply_body).error());
    co_return read_reply(*reply_body);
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
    if (std::holds_alternative<quenlatch_protocol::cmd::Shutdown>(command))
        co_return co_await shutdown_daemon(std::move(workspace), std::move(passphrase), std::move(options));
    auto socket = co_await connect(workspace, std::move(passphrase), true, std::move(options));
    if (!socket) co_return fail(std::move(socket).error());
    auto reply = co_await quenlatch_daemon::exchange(*socket, command);
    boost::system::error_code ignored;
    socket->close(ignored);
    co_return reply;
}

}  // namespace quenlatch_daemon
