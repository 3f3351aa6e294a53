#pragma once

// One connection: ONC RPC record marking over TCP (RFC 5531 section 11). One
// record is handled at a time, so replies leave in the order of the calls.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "nfs-server/rpc/context.hpp"

namespace quenlatch_nfs::net {

boost::asio::awaitable<void> process_socket(boost::asio::ip::tcp::socket socket, rpc::RPCContext context,
                                            boost::asio::thread_pool& pool);

}  // namespace quenlatch_nfs::net
