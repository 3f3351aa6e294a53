#pragma once

// One connection: ONC RPC record marking over TCP (RFC 5531 section 11). One
// record is handled at a time, so replies leave in the order of the calls.
// The connection's task runs on the server's pool of threads and does each
// call's file work there, in place: handing it to yet another thread would
// cost two thread switches per call and gain nothing.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "nfs-server/rpc/context.hpp"

namespace quenlatch_nfs::net {

boost::asio::awaitable<void> process_socket(boost::asio::ip::tcp::socket socket, rpc::RPCContext context);

}  // namespace quenlatch_nfs::net
