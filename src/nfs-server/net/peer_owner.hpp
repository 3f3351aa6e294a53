#pragma once

// Who owns the other end of a loopback TCP connection: any local process can
// write any uid into an AUTH_UNIX credential, but the kernel knows which user
// created the peer's socket.

#include <cstdint>

#include <boost/asio/ip/tcp.hpp>

#include "protocol/protocol_error.hpp"

namespace quenlatch_nfs::net {

// The uid of the socket whose local end is `peer` and whose remote end is
// `local`, asked of the kernel through NETLINK_SOCK_DIAG.
quenlatch_protocol::Result<std::uint32_t> loopback_peer_uid(const boost::asio::ip::tcp::endpoint& local,
                                                            const boost::asio::ip::tcp::endpoint& peer);

}  // namespace quenlatch_nfs::net
