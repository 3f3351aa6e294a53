/*
 * Runs one connection as a loop: read a whole record, let the RPC layer handle it, send the reply,
 * then read the next. The reply and record buffers are reused between calls. A failed read,
 * handling or write ends the loop and shuts the socket down.
 */
#include "nfs-server/net/connection.hpp"

#include <array>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "nfs-server/net/record_reader.hpp"
#include "nfs-server/rpc/dispatch.hpp"

namespace quenlatch_nfs::net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Completion errors come back as values in a tuple instead of being thrown.
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

}  // namespace

asio::awaitable<void> process_socket(tcp::socket socket, rpc::RPCContext context) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Room for a whole READ reply or WRITE call, so that one goes out or in
    // without waiting for the reactor in between.
    socket.set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
    socket.set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
    BufferedReader reader(socket);
    std::vector<std::uint8_t> record;
    record.reserve(4096);
    xdr::Bytes reply;
    reply.reserve(4096);
    for (;;) {
        if (!co_await read_record(reader, record)) break;
        reply.assign(4, 0);  // room for the record mark
        const auto outcome = rpc::handle_rpc_ref(record, reply, context);
        if (!outcome) break;
        if (*outcome == rpc::Outcome::Dropped) continue;
        // The mark counts the bytes after itself, in both buffers. A 100-byte reply with a
        // 4096-byte tail gives 4196, sent as 80 00 10 64.
        const std::uint32_t mark =
            kLastFragment | static_cast<std::uint32_t>(reply.size() - 4 + context.reply_tail.size());
        for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(mark >> (24 - 8 * i));
        // Both buffers go out in one gathered write, so the tail needn't be copied behind the
        // reply.
        const std::array<asio::const_buffer, 2> parts = {asio::buffer(reply), asio::buffer(context.reply_tail)};
        auto [error, written] = co_await asio::async_write(socket, parts, use_nothrow);
        if (error) break;
    }
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace quenlatch_nfs::net
