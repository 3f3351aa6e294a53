#pragma once

// One WebSocket connection to the hosted drive's change feed, over TLS for
// "wss" (verified like every hosted request: the system's authorities, or
// only the certificate file the hosted clients are told to trust) or in the
// clear to a loopback host. The WebSocket library stays inside the one source
// file behind this header.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "crypto/secret_text.hpp"
#include "daemon/runtime.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::feed {

// Where the feed connects, read from its address.
struct FeedAddress {
    bool secure = true;
    std::string host;  // as written, brackets of an IPv6 literal removed
    std::string port;
    std::string target;  // path and query
    bool operator==(const FeedAddress&) const = default;
};

// "wss://host[:port]/path?query", or "ws://" to 127.0.0.1, [::1] or
// localhost; anything else is refused before a token could be sent.
quenlatch_protocol::Result<FeedAddress> read_feed_address(std::string_view url);

// The value of the authorization header, or none when a byte of it could not
// travel in a header (then the request goes without it).
std::optional<quenlatch_crypto::SecretText> bearer_header(std::string_view token);

class FeedConnection {
public:
    ~FeedConnection();
    FeedConnection(const FeedConnection&) = delete;
    FeedConnection& operator=(const FeedConnection&) = delete;

    // A connection not yet open, with its TLS settings; fails when the
    // certificate file to trust cannot be read.
    static quenlatch_protocol::Result<std::unique_ptr<FeedConnection>> prepare(const boost::asio::any_io_executor& executor,
                                                                             FeedAddress address);

    // Resolves, connects, verifies the server and completes the opening
    // handshake with the authorization (when given) and the program's version.
    Task<quenlatch_protocol::Result<void>> open(const std::optional<quenlatch_crypto::SecretText>& authorization);

    // The next text message: a text frame, or a binary one decoded as UTF-8
    // with ill-formed parts replaced. Ping frames are answered with their
    // payload and pong frames passed over on the way. An error once the
    // stream ended, was closed by the service or failed.
    Task<quenlatch_protocol::Result<std::string>> read();
    Task<quenlatch_protocol::Result<void>> send_text(std::string_view text);
    // A Close frame without a status code; the connection is dropped after it.
    Task<void> close();
    // Ends every operation in progress at once (they fail); usable from the
    // runtime's thread while another coroutine waits on this connection.
    void abort();

private:
    struct Impl;
    explicit FeedConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenlatch_daemon::feed
