/*
 * Carries one WebSocket over either plain TCP or TLS, hiding the difference behind a variant that
 * stays empty until the name is resolved. The address decides which stream type open() creates,
 * and reading, sending and closing then pick the same one. The order is prepare, open, then reads
 * and sends, and at last close or abort. Failures come back as results naming the step that
 * failed. Since abort may arrive between two opening steps, it leaves a flag that open() checks as
 * well as closing the socket.
 */
#include "hosted/feed/feed_connection.hpp"

#include <cstdlib>
#include <optional>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include "crypto/openssl_start.hpp"
#include "hosted/endpoints.hpp"
#include "http/http_client.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::feed {

namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;
using quenlatch_crypto::SecretText;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

using PlainSocket = websocket::stream<tcp::socket>;
using TlsSocket = websocket::stream<ssl::stream<tcp::socket>>;

Result<void> refused(std::string_view url) {
    return fail(ProtocolError::invalid("not a change-feed address: " + std::string(url)));
}

ProtocolError unavailable(std::string_view step, const boost::system::error_code& error) {
    return ProtocolError::unavailable("change feed " + std::string(step) + " failed: " + error.message());
}

bool is_ip_literal(const std::string& host) {
    boost::system::error_code error;
    (void)boost::asio::ip::make_address(host, error);
    return !error;
}

}  // namespace

Result<FeedAddress> read_feed_address(std::string_view url) {
    FeedAddress address;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        address.secure = false;
        rest = url.substr(5);
    } else {
        QL_CHECK(refused(url));
    }
    // The same rules as every hosted request: HTTPS, or plain HTTP to loopback only.
    const std::string as_http = (address.secure ? "https://" : "http://") + std::string(rest);
    QL_CHECK(quenlatch_http::require_secure_url(as_http));
    const auto origin = quenlatch_http::url_origin(as_http);
    const std::size_t slash = rest.find_first_of("/?#");
    if (!origin || slash == 0 || rest.find('@') < slash || rest.find('#') != std::string_view::npos)
        QL_CHECK(refused(url));
    address.host = origin->host;
    // Resolving and certificate checks take the bare IPv6 address; open() puts the brackets back
    // for the Host header.
    if (address.host.starts_with('[') && address.host.ends_with(']'))
        address.host = address.host.substr(1, address.host.size() - 2);
    address.port = origin->port;
    address.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (!address.target.starts_with('/')) address.target.insert(0, "/");
    return address;
}

// Accepts tab and the bytes 0x20 to 0x7E. A carriage return or line feed is thus rejected, as it
// would end the header line early.
std::optional<SecretText> bearer_header(std::string_view token) {
    SecretText value(std::string("Bearer ") + std::string(token));
    for (const char c : value.view()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
    }
    return value;
}

namespace {

// With the system's TLS defaults, as when OpenSSL reads its configuration by
// itself, and the texts of TLS errors, which a failed connection shows.
ssl::context tls_client_context() {
    // Both calls come before the context is built, because it takes its defaults at creation.
    quenlatch_crypto::load_openssl_configuration();
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    return ssl::context(ssl::context::tls_client);
}

}  // namespace

// Members are destroyed in reverse order, so the socket goes before the TLS context it was made
// from.
struct FeedConnection::Impl {
    Impl(const boost::asio::any_io_executor& executor, FeedAddress where)
        : address(std::move(where)), resolver(executor), tls(tls_client_context()) {}

    FeedAddress address;
    tcp::resolver resolver;
    ssl::context tls;
    std::variant<std::monostate, PlainSocket, TlsSocket> socket;
    boost::beast::flat_buffer buffer;
    // Set by abort(): an opening step that was about to begin fails instead.
    bool aborted = false;

    // Needs a socket to exist: on an empty variant std::get throws, which is why abort() checks
    // first.
    tcp::socket& lowest() {
        if (auto* plain = std::get_if<PlainSocket>(&socket)) return plain->next_layer();
        return std::get<TlsSocket>(socket).next_layer().next_layer();
    }

    // Must run before the WebSocket handshake, which is when the decorator adds its headers. The
    // decorator keeps a reference to the authorization, so the caller's object has to live until
    // that handshake is over.
    template <class Stream>
    static void configure(Stream& stream, const std::optional<SecretText>& authorization) {
        // No time limit of the library's own: a quiet feed is the usual case.
        stream.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                          websocket::stream_base::none(), false});
        stream.set_option(websocket::stream_base::decorator([&authorization](websocket::request_type& request) {
            if (authorization) request.set("authorization", authorization->view());
            request.set("x-olto-drive-version", kClientVersion);
        }));
    }

    template <class Stream>
    Task<Result<std::string>> read_on(Stream& stream) {
        // async_read appends to the buffer, so without this the text would begin with the previous
        // message. The buffer is shared by all reads, hence one read at a time.
        buffer.clear();
        auto [error, size] = co_await stream.async_read(buffer, use_nothrow);
        if (error) co_return fail(unavailable("read", error));
        std::string text = boost::beast::buffers_to_string(buffer.data());
        // The library itself checks text frames for valid UTF-8; binary ones arrive unchecked.
        if (stream.got_binary()) text = quenlatch_protocol::utf8::lossy(text);
        co_return text;
    }

    // The view is not copied, so its characters must stay valid until the write has finished.
    template <class Stream>
    Task<Result<void>> send_on(Stream& stream, std::string_view text) {
        stream.text(true);
        auto [error, size] = co_await stream.async_write(boost::asio::buffer(text.data(), text.size()), use_nothrow);
        if (error) co_return fail(unavailable("send", error));
        co_return Result<void>{};
    }

    // Sets a limit again because configure() turned them off; the first value also covers the
    // closing handshake. The result is ignored, since close() drops the connection either way.
    template <class Stream>
    Task<void> close_on(Stream& stream) {
        // The service's answer to the Close frame is not awaited for long.
        stream.set_option(websocket::stream_base::timeout{std::chrono::seconds(5), websocket::stream_base::none(),
                                                          false});
        (void)co_await stream.async_close(websocket::close_reason{}, use_nothrow);
    }
};

FeedConnection::FeedConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FeedConnection::~FeedConnection() = default;

// Each step runs only if the one before it succeeded, so the first error is the one reported.
Result<std::unique_ptr<FeedConnection>> FeedConnection::prepare(const boost::asio::any_io_executor& executor,
                                                                FeedAddress address) {
    auto impl = std::make_unique<Impl>(executor, std::move(address));
    boost::system::error_code error;
    impl->tls.set_verify_mode(ssl::verify_peer, error);
    const char* ca_file = std::getenv(std::string(kCaFileVariable).c_str());
    // A variable set to an empty string counts as unset. A named file takes the place of the
    // system's authorities and is not added to them.
    if (!error && ca_file && *ca_file)
        impl->tls.load_verify_file(ca_file, error);
    else if (!error)
        impl->tls.set_default_verify_paths(error);
    if (error) return fail(unavailable("TLS set-up", error));
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<FeedConnection>(new FeedConnection(std::move(impl)));
}

Task<Result<void>> FeedConnection::open(const std::optional<SecretText>& authorization) {
    Impl& in = *impl_;
    auto [resolve_error, endpoints] = co_await in.resolver.async_resolve(in.address.host, in.address.port, use_nothrow);
    if (resolve_error) co_return fail(unavailable("name resolution", resolve_error));
    // The lookup may have finished just before abort() was called, leaving nothing to cancel and
    // no socket to close. The flag stops the opening here.
    if (in.aborted) co_return fail(ProtocolError::unavailable("change feed stopped"));
    const auto executor = in.resolver.get_executor();
    tcp::socket* tcp_socket = nullptr;
    // The stream is built inside the variant before connecting, so that from here on abort() can
    // find the socket and close it.
    if (in.address.secure) {
        auto& stream = in.socket.emplace<TlsSocket>(executor, in.tls);
        tcp_socket = &stream.next_layer().next_layer();
    } else {
        tcp_socket = &in.socket.emplace<PlainSocket>(executor).next_layer();
    }
    // Tries the resolved endpoints in turn until one accepts.
    auto [connect_error, endpoint] = co_await boost::asio::async_connect(*tcp_socket, endpoints, use_nothrow);
    if (connect_error) co_return fail(unavailable("connection", connect_error));
    if (in.aborted) co_return fail(ProtocolError::unavailable("change feed stopped"));
    (void)tcp_socket->set_option(tcp::no_delay(true), connect_error);

    // The port is left out when it is the scheme's default: host "::1" with port "8080" gives
    // "[::1]:8080", while a named host on 443 over TLS is written alone.
    std::string host_header = in.address.host.find(':') != std::string::npos ? "[" + in.address.host + "]"
                                                                             : in.address.host;
    const bool default_port = in.address.port == (in.address.secure ? "443" : "80");
    if (!default_port) host_header += ":" + in.address.port;
    boost::system::error_code handshake_error;
    if (auto* stream = std::get_if<TlsSocket>(&in.socket)) {
        auto& tls_stream = stream->next_layer();
        // Verifying the peer checks the certificate chain; this callback also ties the certificate
        // to the host asked for. It has to be set before the handshake.
        tls_stream.set_verify_callback(ssl::host_name_verification(in.address.host));
        // The server name extension carries DNS names, not IP addresses.
        if (!is_ip_literal(in.address.host))
            SSL_set_tlsext_host_name(tls_stream.native_handle(), in.address.host.c_str());
        auto [tls_error] = co_await tls_stream.async_handshake(ssl::stream_base::client, use_nothrow);
        if (tls_error) co_return fail(unavailable("TLS handshake", tls_error));
        if (in.aborted) co_return fail(ProtocolError::unavailable("change feed stopped"));
        // Comes after the TLS handshake has succeeded, so the authorization is not sent to a
        // server that failed verification.
        Impl::configure(*stream, authorization);
        std::tie(handshake_error) = co_await stream->async_handshake(host_header, in.address.target, use_nothrow);
    } else {
        auto& plain = std::get<PlainSocket>(in.socket);
        Impl::configure(plain, authorization);
        std::tie(handshake_error) = co_await plain.async_handshake(host_header, in.address.target, use_nothrow);
    }
    // Also reached when the service answers but declines the upgrade to WebSocket.
    if (handshake_error) co_return fail(unavailable("handshake", handshake_error));
    co_return Result<void>{};
}

// (g++ 12 mishandles temporaries with destructors inside a co_await
// expression: every task gets a statement of its own.)
Task<Result<std::string>> FeedConnection::read() {
    // Empty until open() has resolved the name. After an abort the socket is still held, so a read
    // then fails with the socket's own error instead.
    if (std::holds_alternative<std::monostate>(impl_->socket))
        co_return fail(ProtocolError::unavailable("change feed is not connected"));
    auto reading = std::holds_alternative<TlsSocket>(impl_->socket) ? impl_->read_on(std::get<TlsSocket>(impl_->socket))
                                                                    : impl_->read_on(std::get<PlainSocket>(impl_->socket));
    Result<std::string> text = co_await std::move(reading);
    co_return text;
}

Task<Result<void>> FeedConnection::send_text(std::string_view text) {
    if (std::holds_alternative<std::monostate>(impl_->socket))
        co_return fail(ProtocolError::unavailable("change feed is not connected"));
    auto sending = std::holds_alternative<TlsSocket>(impl_->socket)
                       ? impl_->send_on(std::get<TlsSocket>(impl_->socket), text)
                       : impl_->send_on(std::get<PlainSocket>(impl_->socket), text);
    Result<void> sent = co_await std::move(sending);
    co_return sent;
}

// The final abort() also ends a read another coroutine still has in progress, which lets that
// coroutine finish.
Task<void> FeedConnection::close() {
    if (!std::holds_alternative<std::monostate>(impl_->socket)) {
        auto closing = std::holds_alternative<TlsSocket>(impl_->socket)
                           ? impl_->close_on(std::get<TlsSocket>(impl_->socket))
                           : impl_->close_on(std::get<PlainSocket>(impl_->socket));
        co_await std::move(closing);
    }
    abort();
}

// Closes the TCP socket directly, with no Close frame or TLS shutdown. Repeating it is harmless:
// the flag stays set and an error from closing is ignored.
void FeedConnection::abort() {
    impl_->aborted = true;
    impl_->resolver.cancel();
    if (std::holds_alternative<std::monostate>(impl_->socket)) return;
    boost::system::error_code ignored;
    (void)impl_->lowest().close(ignored);
}

}  // namespace quenlatch_daemon::feed
