#pragma once

// The handle one command (or one MCP server) holds on one workspace: its
// requests to the daemon, all on one connection made with the workspace's
// identity read once, the in-process open of the workspace, and the loopback
// port reserved for a native mount.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "daemon/client/request.hpp"
#include "daemon/secret_text.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_daemon {

// A TCP listener bound on 127.0.0.1, never accepted on; closed when the last holder drops it.
class ReservedPort {
public:
    static quenlatch_protocol::Result<std::shared_ptr<ReservedPort>> bind_loopback();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    ReservedPort(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_;
    std::uint16_t port_;
};

class Client {
public:
    Client(std::filesystem::path workspace, std::optional<SecretText> passphrase, ClientOptions options = {});
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    const std::filesystem::path& workspace() const { return workspace_; }

    // One request carried to its end on this client's own runtime and
    // connection (made by the first request, starting the daemon when none
    // answers). `shutdown` closes the connection and goes on one of its own.
    quenlatch_protocol::Result<quenlatch_protocol::Response> request(quenlatch_protocol::Command command);
    // `request` for a reply its caller prints: the text that
    // `write_response_pretty` gives, handed to `print` in pieces as it
    // arrives when the daemon laid it out so already (a `list` that asks for
    // it), or at once when the reply came compact.
    quenlatch_protocol::Result<void> request_printed(quenlatch_protocol::Command command, const PrintedPieces& print);

    // Commands sent one ahead of their replies on the same connection, so
    // that the next is made and sent while the daemon works on the last:
    // `next` answers each command in turn (none when there are no more) and
    // `take` each reply, in order. The first failure ends the run and closes
    // the connection (a reply may still be on its way); the next request
    // makes a new one.
    quenlatch_protocol::Result<void> pipeline(
        const std::function<quenlatch_protocol::Result<std::optional<quenlatch_protocol::Command>>()>& next,
        const std::function<quenlatch_protocol::Result<void>(quenlatch_protocol::Response)>& take);

    // The workspace opened in this process, without the daemon.
    quenlatch_protocol::Result<quenlatch_store::sqlite::Workspace> open() const;

    // Reserves a loopback port for a native mount request, kept while this
    // client lives or until released; one per client.
    quenlatch_protocol::Result<std::uint16_t> reserve_nfs_client_port();
    void release_nfs_client_port() { nfs_listener_.reset(); }

private:
    struct Session;
    // The reply's body, its reading left to the caller; none when it went to `print`.
    Task<quenlatch_protocol::Result<std::optional<std::string>>> exchange(quenlatch_protocol::Command command,
                                                                          const PrintedPieces* print);
    // The session's connection, made when there is none.
    Task<quenlatch_protocol::Result<UnixSocket*>> connection();

    std::filesystem::path workspace_;
    std::optional<SecretText> passphrase_;
    ClientOptions options_;
    std::shared_ptr<ReservedPort> nfs_listener_;
    std::unique_ptr<Session> session_;
};

}  // namespace quenlatch_daemon
