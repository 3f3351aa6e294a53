/*
 * Carries commands to a workspace's daemon over one connection, made on first use and kept between
 * calls. The synchronous methods that talk to the daemon run a coroutine to its end on the
 * session's own io_context, and those coroutines get their socket from connection(), which
 * reconnects when there is none or it was closed. A failure that may leave an unread reply costs
 * the connection, so the next call starts on a fresh one. Shutdown takes a separate connection,
 * and open() bypasses the daemon.
 */
#include "daemon/client/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <variant>

#include "daemon/client/handshake.hpp"
#include "daemon/errors.hpp"
#include "daemon/run_task.hpp"

namespace quenlatch_daemon {

Result<std::shared_ptr<ReservedPort>> ReservedPort::bind_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(ipc::errno_error(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below writes the chosen one back into
    // `address`.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(ipc::errno_error(error));
    }
    return std::shared_ptr<ReservedPort>(new ReservedPort(fd, ntohs(address.sin_port)));
}

ReservedPort::~ReservedPort() { ::close(fd_); }

// The runtime the connection lives on (declared first, so that it goes last),
// the connection once made, and the workspace's id once read.
struct Client::Session {
    asio::io_context context{1};
    std::optional<UnixSocket> connection;
    // The pointer itself must not be null: connect_identified dereferences it and fills the
    // optional inside, which outlives a dropped connection and serves the next one.
    WorkspaceId workspace_id = std::make_shared<std::optional<std::string>>();
};

Client::Client(std::filesystem::path workspace, std::optional<SecretText> passphrase, ClientOptions options)
    : workspace_(std::move(workspace)),
      passphrase_(std::move(passphrase)),
      options_(std::move(options)),
      session_(std::make_unique<Session>()) {}

// Defined here because Session is incomplete in the header, and unique_ptr needs the whole type to
// delete it. A moved-from client has no session, so no request may be made on it.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<quenlatch_protocol::Response> Client::request(quenlatch_protocol::Command command) {
    if (std::holds_alternative<quenlatch_protocol::cmd::Shutdown>(command)) {
        session_->connection.reset();
        return run_task_on(session_->context, quenlatch_daemon::request(workspace_, copy_of(passphrase_),
                                                                        std::move(command), options_));
    }
    QL_TRY(const auto body, run_task_on(session_->context, exchange(std::move(command), nullptr)));
    // Without a printer exchange gives either a failure or a body, so the optional is full here.
    return read_reply(*body);
}

Result<void> Client::request_printed(quenlatch_protocol::Command command, const PrintedPieces& print) {
    QL_TRY(const auto body, run_task_on(session_->context, exchange(std::move(command), &print)));
    if (!body) return {};
    QL_TRY(const auto response, read_reply(*body));
    std::string printed;
    quenlatch_protocol::write_response_pretty(printed, response);
    return print(printed);
}

Task<Result<UnixSocket*>> Client::connection() {
    Session& session = *session_;
    // An exchange that fails or runs out of time while reading closes the socket but leaves it in
    // the session; it is dropped here so that a new one is made.
    if (session.connection && !session.connection->is_open()) session.connection.reset();
    if (!session.connection) {
        auto socket = co_await connect_identified(workspace_, session.workspace_id, copy_of(passphrase_), true, options_);
        if (!socket) co_return fail(std::move(socket).error());
        session.connection.emplace(std::move(*socket));
    }
    co_return &*session.connection;
}

Task<Result<std::optional<std::string>>> Client::exchange(quenlatch_protocol::Command command,
                                                         const PrintedPieces* print) {
    // Runs at most twice. A second refusal by a stopping daemon is returned as the reply's body,
    // which read_reply turns into an error.
    for (bool first = true;; first = false) {
        auto socket = co_await connection();
        if (!socket) co_return fail(std::move(socket).error());
        Result<std::optional<std::string>> reply;
        if (print != nullptr) {
            reply = co_await exchange_printing(**socket, command, print);
        } else {
            auto body = co_await exchange_body_in_time(**socket, command, options_.quick_reply_limit);
            if (body) reply.emplace(std::move(*body));
            else reply = fail(std::move(body).error());
        }
        // Not read by a daemon that was stopping: once more, to the next one.
        if (reply && *reply && first && refused_while_stopping(**reply)) {
            session_->connection.reset();
            continue;
        }
        co_return reply;
    }
}

Result<void> Client::pipeline(const std::function<Result<std::optional<quenlatch_protocol::Command>>()>& next,
                              const std::function<Result<void>(quenlatch_protocol::Response)>& take) {
    // The closure is named because the coroutine reaches its captures through it, so it must live
    // until run_task_on returns.
    auto run = [&]() -> Task<Result<void>> {
        auto socket = co_await connection();
        if (!socket) co_return fail(std::move(socket).error());
        // At most two commands out: the one the daemon works on, and the next.
        std::size_t waiting = 0;
        bool more = true;
        // With commands A, B and C: send A, send B, read A, send C, read B; `next` then answers
        // none, C is read, and the run ends with nothing waiting. `next` is not called again after
        // it has answered none.
        for (;;) {
            std::optional<quenlatch_protocol::Command> command;
            if (more) {
                auto made = next();
                if (!made) co_return fail(std::move(made).error());
                command = std::move(*made);
                more = command.has_value();
            }
            if (command) {
                auto sent = co_await send_command(**socket, *command);
                if (!sent) co_return fail(std::move(sent).error());
                ++waiting;
            }
            if (waiting == 0) co_return Result<void>{};
            if (more && waiting < 2) continue;
            auto reply = co_await receive_reply(**socket);
            --waiting;
            if (!reply) co_return fail(std::move(reply).error());
            if (auto taken = take(std::move(*reply)); !taken) co_return fail(std::move(taken).error());
        }
    };
    auto result = run_task_on(session_->context, run());
    // A failure may leave a reply on its way, which no later request must read.
    if (!result) session_->connection.reset();
    return result;
}

Result<quenlatch_store::sqlite::Workspace> Client::open() const {
    std::optional<std::string> copy;
    if (passphrase_) copy.emplace(passphrase_->view());
    return quenlatch_store::sqlite::Workspace::open(workspace_, std::move(copy));
}

Result<std::uint16_t> Client::reserve_nfs_client_port() {
    if (nfs_listener_) return fail(ProtocolError::invalid("this client already has a native mount"));
    // The open listener is what keeps the port taken, so it is held here and not just its number.
    QL_TRY(nfs_listener_, ReservedPort::bind_loopback());
    return nfs_listener_->port();
}

}  // namespace quenlatch_daemon
