/*
 * Writes the fixed words that open each kind of RPC reply, starting with the xid that lets the
 * client match it to its call. Accepted replies share one header, which prog_mismatch extends; the
 * two denials are complete messages.
 */
#include "nfs-server/rpc/replies.hpp"

namespace quenlatch_nfs::rpc {

namespace {
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kRpcMismatch = 0;
constexpr std::uint32_t kAuthError = 1;
}  // namespace

// Six words, 24 bytes. A handler's results must be appended directly after them.
void accepted(xdr::Writer& out, std::uint32_t xid, accept_stat status) {
    out.u32(xid);
    out.u32(kReply);
    out.u32(kMsgAccepted);
    out.u32(0);  // AUTH_NULL
    out.u32(0);  // empty body
    out.u32(static_cast<std::uint32_t>(status));
}

void prog_mismatch(xdr::Writer& out, std::uint32_t xid, std::uint32_t low, std::uint32_t high) {
    accepted(out, xid, accept_stat::PROG_MISMATCH);
    out.u32(low);
    out.u32(high);
}

// A denial has no verifier: the reject reason follows MSG_DENIED at once. The two last words are
// the lowest and highest RPC version supported.
void rpc_mismatch(xdr::Writer& out, std::uint32_t xid) {
    out.u32(xid);
    out.u32(kReply);
    out.u32(kMsgDenied);
    out.u32(kRpcMismatch);
    out.u32(2);
    out.u32(2);
}

void auth_error(xdr::Writer& out, std::uint32_t xid, auth_stat status) {
    out.u32(xid);
    out.u32(kReply);
    out.u32(kMsgDenied);
    out.u32(kAuthError);
    out.u32(static_cast<std::uint32_t>(status));
}

}  // namespace quenlatch_nfs::rpc
