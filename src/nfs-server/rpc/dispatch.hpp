#pragma once

// Turns one received record into at most one reply: decodes the call,
// admits the caller, drops retransmissions and hands the call to its program.

#include <span>

#include "nfs-server/rpc/context.hpp"
#include "nfs-server/xdr/xdr.hpp"

namespace quenlatch_nfs::rpc {

enum class Outcome { Replied, Dropped };

// An error means the record could not be decoded (or held a reply): nothing
// is sent for it and the connection ends. A reply is `reply` followed by the
// context's `reply_tail`.
quenlatch_protocol::Result<Outcome> handle_rpc_ref(std::span<const std::uint8_t> record, xdr::Bytes& reply,
                                                   RPCContext& context);

}  // namespace quenlatch_nfs::rpc
