#include "daemon/client/request.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "daemon/client/handshake.hpp"
#include "daemon/client/spawn.hpp"
#include "daemon/errors.hpp"
#include "daemon/ipc/execute.hpp"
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
// How long a daemon asked (or signalled) to stop may take to let its lock go,
// and then one killed.
constexpr auto kShutdownWait = std::chrono::seconds(10);
constexpr auto kKillWait = std::chrono::seconds(5);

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

// Races `work` against `limit`: none when the time ran out first (the work
// is cancelled).
template <class T>
Task<std::optional<T>> within(Task<T> work, Clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto race = std::move(work) || timer.async_wait(use_nothrow);
    auto outcome = co_await std::move(race);
    if (outcome.index() != 0) co_return std::nullopt;
    co_return std::move(std::get<0>(outcome));
}

ProtocolError no_answer(std::string_view what, Clock::duration limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return ProtocolError::unavailable("the drive did not answer " + std::string(what) + " within " +
                                      std::to_string(seconds) +
                                      " s; it may be stopped or hung (olto-drive shutdown stops it)");
}

// One attempt to reach a listening daemon. `again` says whether waiting and
// trying again may help: a refused or dropped connection (a daemon starting
// or stopping) may; a refusal of the credential, keys that do not open or a
// daemon that does not answer in time may not.
struct Attempt {
    Result<UnixSocket> socket;
    bool again = false;
};

Task<Attempt> connect_and_handshake(const fs::path& path, const std::string& workspace_id,
                                    const std::optional<SecretText>& passphrase, Clock::duration limit) {
    auto socket = co_await open_connection(path);
    if (!socket) {
        const bool again = socket.error().kind() == ErrorKind::Unavailable;
        co_return Attempt{std::move(socket), again};
    }
    auto greeting = handshake(*socket, workspace_id, passphrase);
    auto greeted = co_await within(std::move(greeting), limit);
    if (!greeted) {
        boost::system::error_code ignored;
        socket->close(ignored);
        co_return Attempt{fail(no_answer("the handshake", limit)), false};
    }
    if (!*greeted) {
        const bool again = greeted->error().kind() == ErrorKind::Unavailable;
        co_return Attempt{fail(std::move(*greeted).error()), again};
    }
    co_return Attempt{std::move(socket), false};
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
// winner is then the one to reach. One that found the lock held by a process
// that has since let it go says so with `again`.
Task<Attempt> wait_for_started(const fs::path& workspace, const fs::path& path, const std::string& workspace_id,
                               const std::optional<SecretText>& passphrase, DaemonProcess process,
                               Clock::duration handshake_limit) {
    const auto deadline = Clock::now() + kStartDeadline;
    co_await wait_for_word(process, deadline);
    for (;;) {
        auto attempt = co_await connect_and_handshake(path, workspace_id, passphrase, handshake_limit);
        if (attempt.socket || !attempt.again) co_return Attempt{std::move(attempt.socket), false};
        const auto& socket = attempt.socket;
        const auto status = process.poll_exit();
        if (status && !workspace_lock_held(workspace)) {
            ProtocolError exited = exited_before_ready(workspace, process, *status);
            const bool lock_was_held = exited.message().find(kExclusivelyOwned) != std::string::npos;
            co_return Attempt{fail(std::move(exited)), lock_was_held};
        }
        if (Clock::now() >= deadline) {
            if (status) co_return Attempt{fail(exited_before_ready(workspace, process, *status)), false};
            co_return Attempt{
                fail(ProtocolError::unavailable("daemon did not become ready: " + socket.error().message())), false};
        }
        co_await pause();
    }
}

// Whether the daemon asked to stop (any daemon, when its process is not
// known) still holds the workspace: a command may have started the next one.
bool still_held(const fs::path& workspace, std::optional<pid_t> daemon) {
    return daemon ? workspace_lock_held_by(workspace, *daemon) : workspace_lock_held(workspace);
}

Task<void> wait_for_release(const fs::path& workspace, std::optional<pid_t> daemon, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (still_held(workspace, daemon) && Clock::now() < deadline) co_await pause();
}

// The daemon's process, as the kernel recorded it for its listening socket.
std::optional<pid_t> daemon_process(const UnixSocket& socket) {
    const auto peer = peer_credentials(const_cast<UnixSocket&>(socket).native_handle());
    if (!peer || peer->pid <= 0) return std::nullopt;
    return peer->pid;
}

// A daemon that cannot be asked (no credential, keys gone, wrong passphrase,
// stopped or hung) is still this user's: the socket's peer check proved
// that, and the same user may stop it by signal. A stopped one is continued
// so that it sees the signal.
Task<Result<pid_t>> stop_by_signal(const fs::path& path) {
    auto socket = co_await open_connection(path);
    if (!socket) co_return fail(std::move(socket).error());
    const auto pid = daemon_process(*socket);
    if (!pid) co_return fail(ProtocolError::unavailable("the daemon's process is unknown"));
    if (::kill(*pid, SIGTERM) != 0) co_return fail(ipc::errno_error(errno));
    ::kill(*pid, SIGCONT);
    co_return *pid;
}

Task<Result<Response>> shutdown_daemon(fs::path workspace, std::optional<SecretText> passphrase,
                                       ClientOptions options) {
    const fs::path path = ipc::socket_path(workspace);
    const auto reply_limit = options.quick_reply_limit;
    auto socket = co_await connect(workspace, std::move(passphrase), false, std::move(options));
    Result<Response> reply = fail(ProtocolError::unavailable("no daemon"));
    std::optional<pid_t> daemon;
    if (socket) {
        daemon = daemon_process(*socket);
        // Named: the exchange reads it after this statement.
        const Command shutdown = quenlatch_protocol::cmd::Shutdown{};
        auto asking = quenlatch_daemon::exchange(*socket, shutdown);
        auto asked = co_await within(std::move(asking), reply_limit);
        reply = asked ? std::move(*asked) : fail(no_answer("shutdown", reply_limit));
        boost::system::error_code ignored;
        socket->close(ignored);
    }
    if (!still_held(workspace, daemon)) co_return Response(quenlatch_protocol::reply::Empty{});
    if (!reply) {
        const ProtocolError refused = socket ? reply.error() : socket.error();
        // A connection that could not even be opened leaves nothing to signal.
        if (!socket_exists(path)) co_return fail(refused);
        auto stopped = co_await stop_by_signal(path);
        if (!stopped) co_return fail(refused);
        daemon = *stopped;
    }
    co_await wait_for_release(workspace, daemon, kShutdownWait);
    // One that was asked or signalled and still holds on after the grace
    // period is hung: it is killed; the database survives a kill.
    if (daemon && still_held(workspace, daemon) && ::kill(*daemon, SIGKILL) == 0)
        co_await wait_for_release(workspace, daemon, kKillWait);
    if (still_held(workspace, daemon))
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
    const auto identified = [&](auto identify) -> Result<std::string> {
        if (!*known_id) {
            QL_TRY(std::string id, identify(workspace, passphrase));
            *known_id = std::move(id);
        }
        return **known_id;
    };
    const fs::path path = ipc::socket_path(workspace);
    // Before anything is connected to or sent: the directory must be ours alone.
    if (auto prepared = ipc::prepare_socket_directory(path); !prepared) co_return fail(std::move(prepared).error());

    const auto deadline = Clock::now() + kStartDeadline;
    for (;;) {
        // A daemon holds the workspace: it serves, starts or stops. One that
        // refuses or drops the connection is waited for: once it has gone,
        // a new one is started.
        while (workspace_lock_held(workspace)) {
            if (socket_exists(path)) {
                auto id = identified(served_workspace_id);
                if (!id) co_return fail(std::move(id).error());
                auto attempt = co_await connect_and_handshake(path, *id, passphrase, options.handshake_limit);
                if (attempt.socket || !attempt.again) co_return std::move(attempt.socket);
                if (Clock::now() >= deadline)
                    co_return fail(ProtocolError::unavailable("the drive is taking longer to start: " +
                                                              attempt.socket.error().message()));
            } else if (Clock::now() >= deadline) {
                // Held without a socket: the start below says by whom.
                break;
            }
            co_await pause();
        }
        if (socket_exists(path)) remove_stale_socket(workspace, path);
        // Someone took the lock meanwhile: a daemon starting.
        if (socket_exists(path) && workspace_lock_held(workspace) && Clock::now() < deadline) continue;

        // No daemon answers. With a passphrase the keys open before a start,
        // so that a wrong passphrase starts nothing. Without one they open
        // while the started daemon loads, which waits for the word to go on:
        // refused (a workspace under a passphrase, keys that do not open), it
        // ends without claiming anything as its handle goes.
        if (!allow_start) {
            if (!passphrase) {
                if (auto custody = check_custody_without_passphrase(workspace); !custody)
                    co_return fail(std::move(custody).error());
            }
            co_return fail(
                ProtocolError::unavailable("daemon socket unavailable; sandboxed MCP may use exclusive embedded mode"));
        }
        if (passphrase) {
            if (auto id = identified(identify_workspace); !id) co_return fail(std::move(id).error());
        }
        // An empty id: no database was found, so nothing has opened the keys yet.
        const bool keys_checked = !passphrase || !(*known_id)->empty();
        auto process =
            spawn(workspace, passphrase, options.daemon_program, keys_checked ? Custody::Opened : Custody::Check);
        if (!process) co_return fail(std::move(process).error());
        if (!passphrase) {
            auto id = identify_to_start(workspace);
            if (!id) co_return fail(std::move(id).error());
            *known_id = std::move(*id);
        }
        if (auto proceeding = process->proceed(); !proceeding) co_return fail(std::move(proceeding).error());
        const std::string id = **known_id;
        auto started = co_await wait_for_started(workspace, path, id, passphrase, std::move(*process),
                                                 options.handshake_limit);
        // The lock was held a moment by another process (a client clearing a
        // stale socket, a daemon that has since stopped): start again.
        if (started.again && Clock::now() < deadline) continue;
        co_return std::move(started.socket);
    }
}

// A daemon that refused the connection and closed it may have done so before
// the command was written: its waiting frame says why.
namespace {

// The pieces a printed reply is handed on in: large enough that the socket
// and the output take few calls, small enough that the buffer stays warm.
constexpr std::size_t kPrintedPiece = 64 * 1024;

// How the daemon's error frames begin, written from their structure.
constexpr std::string_view kErrorFrameStart = R"({"code":)";

// The rest of a frame whose first `body.size()` bytes are in `body`, handed
// to `print` piece by piece (the buffer reused).
Task<Result<void>> print_frame(UnixSocket& socket, std::string& body, std::size_t length, const PrintedPieces& print) {
    for (std::size_t left = length - body.size();;) {
        if (auto printed = print(body); !printed) co_return fail(std::move(printed).error());
        if (left == 0) co_return Result<void>{};
        body.resize(std::min(left, kPrintedPiece));
        left -= body.size();
        if (auto read = co_await ipc::read_frame_bytes(socket, body); !read) co_return fail(std::move(read).error());
    }
}

// The body of a frame of `length` bytes whose first bytes are in `body`, whole.
Task<Result<void>> read_frame_rest(UnixSocket& socket, std::string& body, std::size_t length) {
    const std::size_t start = body.size();
    body.resize(length);
    co_return co_await ipc::read_frame_bytes(socket, std::span(body).subspan(start));
}

// A reply's body, or none when it came printed and went to `print`: frame
// after frame until an empty one ends them. An error frame among them is the
// body answered, the reply's failure.
Task<Result<std::optional<std::string>>> read_or_print_body(UnixSocket& socket, const PrintedPieces* print) {
    auto length = co_await ipc::read_frame_length(socket);
    if (!length) co_return fail(std::move(length).error());
    std::string body(print != nullptr ? std::min(*length, kPrintedPiece) : *length, '\0');
    if (auto read = co_await ipc::read_frame_bytes(socket, body); !read) co_return fail(std::move(read).error());
    if (print != nullptr && printed_reply(body)) {
        for (;;) {
            if (auto printed = co_await print_frame(socket, body, *length, *print); !printed)
                co_return fail(std::move(printed).error());
            length = co_await ipc::read_frame_length(socket);
            if (!length) co_return fail(std::move(length).error());
            if (*length == 0) co_return std::nullopt;
            body.resize(std::min(*length, kPrintedPiece));
            if (auto read = co_await ipc::read_frame_bytes(socket, body); !read)
                co_return fail(std::move(read).error());
            if (body.starts_with(kErrorFrameStart)) break;
        }
    }
    if (auto read = co_await read_frame_rest(socket, body, *length); !read) co_return fail(std::move(read).error());
    co_return body;
}

// A reply frame's body, or nothing when it went to `print`; a connection
// whose reply cannot be read (or printed) is closed.
Task<Result<std::optional<std::string>>> read_reply_frame(UnixSocket& socket, const PrintedPieces* print) {
    auto reply_body = co_await read_or_print_body(socket, print);
    if (!reply_body) {
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    co_return reply_body;
}

Task<Result<std::string>> read_reply_frame(UnixSocket& socket) {
    auto reply_body = co_await read_reply_frame(socket, nullptr);
    if (!reply_body) co_return fail(std::move(reply_body).error());
    co_return std::move(**reply_body);
}

}  // namespace

Task<Result<std::optional<std::string>>> exchange_printing(UnixSocket& socket, const Command& command,
                                                          const PrintedPieces* print) {
    auto sent = co_await send_command(socket, command);
    // Only a failed transfer can leave a reply waiting; a refused frame was never sent.
    if (!sent && sent.error().kind() != ErrorKind::Unavailable) co_return fail(std::move(sent).error());
    auto reply_body = co_await read_reply_frame(socket, print);
    // The daemon's own answer tells more than the failed transfer.
    if (!reply_body) co_return fail(sent ? std::move(reply_body).error() : std::move(sent).error());
    co_return reply_body;
}

Task<Result<std::string>> exchange_body(UnixSocket& socket, const Command& command) {
    auto reply_body = co_await exchange_printing(socket, command, nullptr);
    if (!reply_body) co_return fail(std::move(reply_body).error());
    co_return std::move(**reply_body);
}

Task<Result<Response>> exchange(UnixSocket& socket, const Command& command) {
    auto body = co_await exchange_body(socket, command);
    if (!body) co_return fail(std::move(body).error());
    co_return read_reply(*body);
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
    // Read from the text straight into records: a free-form value in between
    // costs several times as much on a large reply (a big tree's listing).
    // An error frame, or a reply that does not read, goes the way that words it.
    if (!body.starts_with(kErrorFrameStart)) {
        if (auto response = json::from_text<Response>(body)) return response;
    }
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

Task<Result<std::string>> exchange_body_in_time(UnixSocket& socket, const Command& command,
                                                Clock::duration quick_limit) {
    if (!ipc::should_be_quick(command)) co_return co_await exchange_body(socket, command);
    auto exchanging = exchange_body(socket, command);
    auto answered = co_await within(std::move(exchanging), quick_limit);
    if (answered) co_return std::move(*answered);
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return fail(no_answer("`" + std::string(quenlatch_protocol::command_name(command)) + "`", quick_limit));
}

Task<Result<Response>> exchange_in_time(UnixSocket& socket, const Command& command, Clock::duration quick_limit) {
    auto body = co_await exchange_body_in_time(socket, command, quick_limit);
    if (!body) co_return fail(std::move(body).error());
    co_return read_reply(*body);
}

bool refused_while_stopping(const ProtocolError& error) {
    return error.kind() == ErrorKind::Unavailable &&
           error.message().starts_with(std::string(ipc::codes::kDaemonStopping) + ": ");
}

bool refused_while_stopping(std::string_view body) {
    if (!body.starts_with(kErrorFrameStart)) return false;
    const auto reply = read_reply(body);
    return !reply && refused_while_stopping(reply.error());
}

bool printed_reply(std::string_view body) { return body.starts_with("{\n"); }

Task<Result<Response>> request(fs::path workspace, std::optional<SecretText> passphrase, Command command,
                               ClientOptions options) {
    if (std::holds_alternative<quenlatch_protocol::cmd::Shutdown>(command))
        co_return co_await shutdown_daemon(std::move(workspace), std::move(passphrase), std::move(options));
    for (bool first = true;; first = false) {
        auto socket = co_await connect(workspace, copy_of(passphrase), true, options);
        if (!socket) co_return fail(std::move(socket).error());
        auto reply = co_await exchange_in_time(*socket, command, options.quick_reply_limit);
        boost::system::error_code ignored;
        socket->close(ignored);
        // Not read by a daemon that was stopping: once more, to the next one.
        if (!reply && first && refused_while_stopping(reply.error())) continue;
        co_return reply;
    }
}

}  // namespace quenlatch_daemon
