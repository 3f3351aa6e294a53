#pragma once

// The three RPC programs of the server. Each appends one complete reply, or
// returns the decoding failure of its arguments (then nothing may be sent
// for the call and the connection ends).

#include <cstdint>

#include "nfs-server/rpc/context.hpp"
#include "nfs-server/xdr/xdr.hpp"

namespace quenlatch_nfs::programs {

using quenlatch_protocol::Result;

// PORTMAP version 2: NULL, and GETPORT answered with the server's own port.
Result<void> handle_portmap(std::uint32_t xid, const call_body& call, xdr::Reader& in, xdr::Writer& out,
                            std::uint16_t local_port);
// MOUNT version 3, whatever version the call names.
Result<void> handle_mount(std::uint32_t xid, const call_body& call, xdr::Reader& in, xdr::Writer& out,
                          rpc::RPCContext& context);
// NFS version 3.
Result<void> handle_nfs(std::uint32_t xid, const call_body& call, xdr::Reader& in, xdr::Writer& out,
                        rpc::RPCContext& context);

}  // namespace quenlatch_nfs::programs
