// How the client reaches a daemon: it sends nothing to a listener it cannot
// trust, reports the daemon's own reason for a refusal rather than a broken
// pipe, and reaches the daemon that won a start race its own start lost.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon/client/client.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/workspace_lock.hpp"
#include "daemon_fixture.hpp"

namespace daemon_test {
namespace {

namespace cmd = quenlatch_protocol::cmd;

// A listening socket at the workspace's socket path, set up by the test in
// place of a daemon.
int listen_at(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether anyone connected to the listener (it does not wait).
bool anyone_connected(int listener) {
    pollfd ready{listener, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

std::string read_frame_from(int connection) {
    unsigned char header[4];
    if (::recv(connection, header, 4, MSG_WAITALL) != 4) return {};
    const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                               (std::size_t{header[2]} << 8) | header[3];
    std::string body(length, '\0');
    if (::recv(connection, body.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) return {};
    return body;
}

std::string framed(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    return std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                       static_cast<char>(length >> 8), static_cast<char>(length)} +
           body;
}

class ClientRefusals : public DaemonTest {
protected:
    void SetUp() override {
        create_workspace();
        store_credential();
        ASSERT_TRUE(quenlatch_daemon::ipc::prepare_socket_directory(socket()));
        // Held here, the workspace looks served: the client goes to the socket
        // and never starts a daemon of its own.
        auto lock = quenlatch_daemon::WorkspaceLock::take(workspace());
        ASSERT_TRUE(lock);
        lock_.emplace(std::move(*lock));
    }
    std::optional<quenlatch_daemon::WorkspaceLock> lock_;
};

TEST_F(ClientRefusals, ADirectoryOthersCanEnterIsRefusedBeforeConnecting) {
    const int listener = listen_at(socket());
    ASSERT_GE(listener, 0);
    ::chmod(socket().parent_path().c_str(), 0755);
    const auto answer = request(cmd::Status{});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().to_string(), "workspace is unavailable: socket directory " +
                                              socket().parent_path().string() + " must have mode 0700");
    EXPECT_FALSE(anyone_connected(listener));
    ::close(listener);
}

TEST_F(ClientRefusals, AListenerOfAnotherUserIsSentNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const fs::path path = socket();
    const pid_t child = ::fork();
    if (child == 0) {
        // Bound here in this user's directory, listening as nobody: the
        // kernel records the listener's user at listen().
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(4);
        if (::listen(fd, 4) != 0) ::_exit(5);
        (void)!::write(report[1], "L", 1);
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0) ::_exit(6);
        char buffer[64];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        ::_exit(got == 0 ? 0 : 7);
    }
    ::close(report[1]);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1) << "the listener did not start";
    ::close(report[0]);
    const auto answer = request(cmd::Status{});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().to_string(),
              "permission denied: the daemon socket " + path.string() + " is served by another user; nothing was sent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "7: the listener received bytes";
}

// A daemon whose workspace directory was replaced answers the handshake, then
// refuses with a frame and closes before the command arrives.
TEST_F(ClientRefusals, ARefusalSentBeforeTheCommandIsReported) {
    const int listener = listen_at(socket());
    ASSERT_GE(listener, 0);
    std::thread daemon([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        EXPECT_FALSE(read_frame_from(connection).empty());
        const std::string reply =
            framed(R"({"protocol_version":1,"schema_version":1,"server":"0.2.0"})") +
            framed(R"({"code":"workspace_identity_mismatch","message":"daemon workspace identity does not match )"
                   R"(requested workspace; stop stale daemon before replacing its directory"})");
        ASSERT_EQ(::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
        ::close(connection);
    });
    const auto answer = request(cmd::Status{});
    daemon.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().to_string(),
              "workspace is unavailable: workspace_identity_mismatch: daemon workspace identity does not match "
              "requested workspace; stop stale daemon before replacing its directory");
    ::close(listener);
}

// Two starts raced and the one this client made lost the lock: its daemon
// exits at once, and the client reaches the winner, which comes up later.
TEST_F(ClientRefusals, AStartThatLostTheRaceReachesTheWinner) {
    program_ = "/bin/false";  // the started daemon exits at once
    std::thread winner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int listener = listen_at(socket());
        const int connection = ::accept(listener, nullptr, nullptr);
        EXPECT_FALSE(read_frame_from(connection).empty());
        const std::string greeting = framed(R"({"protocol_version":1,"schema_version":1,"server":"0.2.0"})");
        EXPECT_EQ(::send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(greeting.size()));
        EXPECT_EQ(read_frame_from(connection), R"({"command":"capabilities"})");
        const std::string empty = framed(R"({"type":"empty"})");
        EXPECT_EQ(::send(connection, empty.data(), empty.size(), MSG_NOSIGNAL), static_cast<ssize_t>(empty.size()));
        ::close(connection);
        ::close(listener);
    });
    const auto answer = request(cmd::Capabilities{});
    winner.join();
    ASSERT_TRUE(answer) << answer.error().to_string();
    EXPECT_EQ(*answer, quenlatch_protocol::Response(quenlatch_protocol::reply::Empty{}));
}

// A listing asked for in the printed layout from a daemon that answers it
// compact (one that does not know the layout, or a listing too large for
// it) is printed by the client all the same; an error frame fails it as
// any request fails.
TEST_F(ClientRefusals, APrintedListingAnsweredCompactIsPrintedTheSame) {
    quenlatch_protocol::Entry entry;
    entry.path = "q\"uo\\te ü";
    entry.symlink = "line\nbreak";
    const quenlatch_protocol::Response listing = quenlatch_protocol::reply::Entries{{entry}};
    std::string compact;
    quenlatch_protocol::write_response_value(compact, listing);
    const int listener = listen_at(socket());
    ASSERT_GE(listener, 0);
    std::thread daemon([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        EXPECT_FALSE(read_frame_from(connection).empty());
        const std::string greeting = framed(R"({"protocol_version":1,"schema_version":1,"server":"0.2.0"})");
        EXPECT_EQ(::send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(greeting.size()));
        EXPECT_EQ(read_frame_from(connection), R"({"command":"list","args":{"path":".","revision":null,"printed":true}})");
        const std::string answered = framed(compact);
        EXPECT_EQ(::send(connection, answered.data(), answered.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(answered.size()));
        EXPECT_FALSE(read_frame_from(connection).empty());
        const std::string refused = framed(
            R"({"code":"invalid_request","message":"invalid request: empty and dot path segments are forbidden"})");
        EXPECT_EQ(::send(connection, refused.data(), refused.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(refused.size()));
        ::close(connection);
    });
    quenlatch_daemon::Client client(workspace(), std::nullopt, client_options());
    std::string text;
    const auto print = [&](std::string_view piece) -> quenlatch_protocol::Result<void> {
        text += piece;
        return {};
    };
    const auto printed = client.request_printed(cmd::List{".", std::nullopt, true}, print);
    const auto refused = client.request_printed(cmd::List{"../x", std::nullopt, true}, print);
    daemon.join();
    ::close(listener);
    ASSERT_TRUE(printed) << printed.error().to_string();
    std::string expected;
    quenlatch_protocol::write_response_pretty(expected, listing);
    EXPECT_EQ(text, expected);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "workspace is unavailable: invalid_request: invalid request: empty and dot "
                                           "path segments are forbidden");
}

// A printed listing reaches its printer in pieces as its frames arrive,
// whole and in order, until an empty frame ends it. One the daemon cuts short
// or fails partway fails after the pieces that came, and a printer that fails
// ends the reading with its own error.
TEST_F(ClientRefusals, APrintedListingIsHandedOnInPiecesUntilItEnds) {
    std::string listing = "{\n  \"type\": \"entries\",\n  \"data\": [";
    for (int i = 0; listing.size() < 300'000; ++i)
        listing += (i == 0 ? "\n    {\n      \"path\": \"f" : ",\n    {\n      \"path\": \"f") + std::to_string(i) +
                   "\"\n    }";
    listing += "\n  ]\n}";
    const std::string first = listing.substr(0, 200'000);
    const std::string whole = framed(first) + framed(listing.substr(first.size())) + framed("");
    const quenlatch_protocol::ProtocolError full = quenlatch_protocol::ProtocolError::invalid("the printer is full");
    const struct {
        std::string sent;  // what the daemon sends before it closes
        bool printer_fails;  // on the second piece
        std::string printed;
        std::string error;  // none when the listing arrives whole
    } cases[] = {
        {whole, false, listing, ""},
        {framed(first), false, first, "workspace is unavailable: End of file"},
        {framed(first) + framed(R"({"code":"internal_error","message":"the disk went away"})"), false, first,
         "workspace is unavailable: internal_error: the disk went away"},
        {whole, true, listing.substr(0, 64 * 1024), full.to_string()},
    };
    for (const auto& [sent, printer_fails, expected, error] : cases) {
        const int listener = listen_at(socket());
        ASSERT_GE(listener, 0);
        std::thread daemon([&, answer = sent] {
            const int connection = ::accept(listener, nullptr, nullptr);
            EXPECT_FALSE(read_frame_from(connection).empty());
            const std::string greeting = framed(R"({"protocol_version":1,"schema_version":1,"server":"0.2.0"})");
            EXPECT_EQ(::send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(greeting.size()));
            EXPECT_FALSE(read_frame_from(connection).empty());
            (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);  // cut off by a failing printer
            ::close(connection);
        });
        quenlatch_daemon::Client client(workspace(), std::nullopt, client_options());
        std::string text;
        int pieces = 0;
        const auto print = [&](std::string_view piece) -> quenlatch_protocol::Result<void> {
            if (++pieces == 2 && printer_fails) return quenlatch_protocol::fail(full);
            text += piece;
            return {};
        };
        const auto printed = client.request_printed(cmd::List{".", std::nullopt, true}, print);
        daemon.join();
        ::close(listener);
        fs::remove(socket());
        EXPECT_GT(pieces, 1) << error;
        EXPECT_EQ(text, expected) << error;
        if (error.empty()) {
            EXPECT_TRUE(printed) << printed.error().to_string();
        } else {
            ASSERT_FALSE(printed) << error;
            EXPECT_EQ(printed.error().to_string(), error);
        }
    }
}

}  // namespace
}  // namespace daemon_test
