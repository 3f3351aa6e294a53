/*
 * Runs the listener and its connections on one io_context served by a pool of threads. start binds
 * the socket, spawns the accept loop and then launches the threads. Each accepted socket must pass
 * the owner check and obtain a slot for its address before it gets its own RPCContext and
 * coroutine. The file system, the transaction tracker and the slots are shared by all connections,
 * while credentials and reply tails stay with one.
 */
#include "nfs-server/server.hpp"

#include <chrono>
#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "nfs-server/net/address.hpp"
#include "nfs-server/net/connection.hpp"
#include "nfs-server/net/peer_owner.hpp"
#include "nfs-server/net/peer_slots.hpp"

namespace quenlatch_nfs {

namespace asio = boost::asio;
using asio::ip::tcp;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {
// How long an answered call is remembered, and so how long a repeat of its xid from the same
// address and port is dropped.
constexpr auto kRetention = std::chrono::seconds(60);
constexpr std::string_view kListenAddress = "127.0.0.1:0";

// The slot is held for as long as the connection is served.
asio::awaitable<void> serve_in_slot(std::unique_ptr<net::PeerSlots::Slot> slot, tcp::socket socket,
                                    rpc::RPCContext context) {
    // The slot is a parameter and lives in the coroutine frame, so it is also given back if this
    // await throws or the frame is destroyed.
    co_await net::process_socket(std::move(socket), std::move(context));
    slot.reset();
}
}  // namespace

// Member order matters: destroying io also destroys suspended coroutines, so it is declared after
// the objects they use and is destroyed before them. The acceptor is built from io and must follow
// it.
struct NfsServer::Impl {
    Impl(std::shared_ptr<NFSFileSystem> fs, ServerOptions options)
        : options(options),
          fs(std::move(fs)),
          tracker(std::make_shared<rpc::TransactionTracker>(kRetention)),
          slots(std::make_shared<net::PeerSlots>(options.connections_per_peer)),
          io(static_cast<int>(options.threads)),
          acceptor(io) {}

    // Admits only peers on 127.0.0.1 whose socket the expected user owns.
    bool peer_admitted(const tcp::socket& socket) const {
        boost::system::error_code error;
        const tcp::endpoint peer = socket.remote_endpoint(error);
        if (error || !peer.address().is_v4() || peer.address().to_v4() != asio::ip::address_v4::loopback())
            return false;
        const tcp::endpoint local = socket.local_endpoint(error);
        if (error) return false;
        // The two endpoints together identify the peer's socket. If no owner is found, the peer is
        // refused.
        const auto owner = net::loopback_peer_uid(local, peer);
        return owner && *owner == options.expected_uid;
    }

    // The coroutine uses this Impl through `this`, so the Impl must stay at its address until the
    // pool threads are joined; moving the unique_ptr that owns it does not disturb that.
    asio::awaitable<void> accept_loop() {
        for (;;) {
            // as_tuple delivers errors as values, so a failed accept does not throw out of the
            // loop. Each `continue` below drops the socket, which closes it.
            auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (error) continue;
            if (!peer_admitted(socket)) continue;  // closed without a byte sent
            const tcp::endpoint peer = socket.remote_endpoint(error);
            if (error) continue;
            auto slot = slots->take(peer.address().to_string());
            if (!slot) continue;  // closed: the peer holds its share of connections
            rpc::RPCContext context;
            context.local_port = port;
            context.client_addr = peer.address().to_string() + ":" + std::to_string(peer.port());
            context.client_hash = rpc::TransactionTracker::client_hash(context.client_addr);
            context.vfs = fs;
            context.transaction_tracker = tracker;
            context.expected_uid = options.expected_uid;
            asio::co_spawn(io, serve_in_slot(std::move(slot), std::move(socket), std::move(context)),
                           asio::detached);
        }
    }

    ServerOptions options;
    std::shared_ptr<NFSFileSystem> fs;
    std::shared_ptr<rpc::TransactionTracker> tracker;
    std::shared_ptr<net::PeerSlots> slots;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::vector<std::thread> threads;
    bool stopped = false;
};

// A failure returns before any thread exists, so dropping the Impl is all the cleanup needed.
Result<std::unique_ptr<NfsServer>> NfsServer::start(std::shared_ptr<NFSFileSystem> fs, ServerOptions options) {
    auto impl = std::make_unique<Impl>(std::move(fs), options);
    QL_TRY(const auto address, net::parse_address(kListenAddress));
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address_v4(address.first, error), address.second);
    // Each step runs only if the ones before it succeeded, so `error` still holds the first
    // failure at the end.
    if (!error) impl->acceptor.open(tcp::v4(), error);
    if (!error) impl->acceptor.bind(endpoint, error);
    if (!error) impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return fail(ProtocolError::unavailable("the NFS listener could not be bound: " + error.message()));
    // The bound address asks for port 0, so the real port is read back here. It must be set before
    // the threads start, because the accept loop copies it into every context.
    impl->port = impl->acceptor.local_endpoint().port();
    asio::co_spawn(impl->io, impl->accept_loop(), asio::detached);
    // At least one thread runs even when options.threads is 0. The pending accept gives run()
    // work, so it does not return early.
    for (unsigned i = 0; i < std::max(1U, options.threads); ++i)
        impl->threads.emplace_back([io = &impl->io] { io->run(); });
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<NfsServer>(new NfsServer(std::move(impl)));
}

NfsServer::NfsServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NfsServer::~NfsServer() { stop(); }

std::uint16_t NfsServer::port() const { return impl_->port; }

// Must be called from outside the pool, since it joins every pool thread.
void NfsServer::stop() {
    // The destructor calls stop again after an explicit one; joining a thread twice would throw.
    if (impl_->stopped) return;
    impl_->stopped = true;
    asio::post(impl_->io, [impl = impl_.get()] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
    });
    // Calls in flight finish before their connections go away.
    impl_->io.stop();
    // Waits for handlers that are still running, which may be using the Impl.
    for (std::thread& thread : impl_->threads) thread.join();
}

}  // namespace quenlatch_nfs
