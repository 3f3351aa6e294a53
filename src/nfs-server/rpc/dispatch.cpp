/*
 * Handles one received record from start to finish. handle_rpc_ref decodes the call header, stores
 * an AUTH_UNIX credential in the connection's context, admits or denies the caller, checks the RPC
 * version and only then asks the shared tracker whether the call is new. New calls go through
 * run_program to the handler for their program number, which appends to the same reply buffer.
 */
#include "nfs-server/rpc/dispatch.hpp"

#include "nfs-server/programs/programs.hpp"
#include "nfs-server/rpc/replies.hpp"

namespace quenlatch_nfs::rpc {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

constexpr std::uint32_t kCall = 0;

// A REPLY message is read to its end (so that a malformed one reports its own
// fault) and then refused.
Result<Outcome> refuse_reply_message(xdr::Reader& in) {
    if (in.u32() == 0) {  // MSG_ACCEPTED
        wire::decode_opaque_auth(in);
        if (in.u32() == static_cast<std::uint32_t>(accept_stat::PROG_MISMATCH)) {
            in.u32();
            in.u32();
        }
    } else if (in.u32() == 0) {  // RPC_MISMATCH
        in.u32();
        in.u32();
    } else {
        const std::uint32_t status = in.u32();
        // A truncated record reads as status 0, so ok() is tested first to let the end-of-input
        // error be the one reported.
        if (in.ok() && (status < 1 || status > 5)) return fail(ProtocolError::invalid("Invalid value for auth_stat"));
    }
    QL_CHECK(in.status());
    return fail(ProtocolError::invalid("Bad RPC Call format"));
}

// Procedure 0 passes for every program and credential. Beyond that, only a mount with uid 0
// escapes the rule that the call itself carries AUTH_UNIX with the expected uid.
bool admitted(const call_body& call, std::uint32_t uid, std::uint32_t expected_uid) {
    constexpr std::uint32_t kMnt = 1;
    if (call.proc == 0) return true;
    if (call.prog == kMountProgram && call.proc == kMnt && uid == 0) return true;
    return call.cred.flavor == auth_flavor::AUTH_UNIX && uid == expected_uid;
}

Result<void> run_program(std::uint32_t xid, const call_body& call, xdr::Reader& in, xdr::Writer& out,
                         RPCContext& context) {
    switch (call.prog) {
    case kPortmapProgram:
        return programs::handle_portmap(xid, call, in, out, context.local_port);
    case kNfsProgram:
        return programs::handle_nfs(xid, call, in, out, context);
    case kMountProgram:
        return programs::handle_mount(xid, call, in, out, context);
    default:  // NFS_ACL and every other program
        accepted(out, xid, accept_stat::PROG_UNAVAIL);
        return {};
    }
}

}  // namespace

Result<Outcome> handle_rpc_ref(std::span<const std::uint8_t> record, xdr::Bytes& reply, RPCContext& context) {
    xdr::Reader in(record);
    xdr::Writer out(reply);
    // The context outlives the call, so the data of an earlier READ must not trail this reply.
    context.reply_tail.clear();
    const std::uint32_t xid = in.u32();
    const std::uint32_t msg_type = in.u32();
    QL_CHECK(in.status());
    if (msg_type == kReply) return refuse_reply_message(in);
    // A message type that is neither call nor reply keeps these defaults: proc 0 is admitted, then
    // rpcvers 0 is answered with rpc_mismatch.
    call_body call;
    if (msg_type == kCall) {
        call.rpcvers = in.u32();
        call.prog = in.u32();
        call.vers = in.u32();
        call.proc = in.u32();
        call.cred = wire::decode_opaque_auth(in);
        call.verf = wire::decode_opaque_auth(in);
        QL_CHECK(in.status());
    }
    if (call.cred.flavor == auth_flavor::AUTH_UNIX) {
        // The credential body is XDR of its own, so it gets its own reader. The context is changed
        // only once the whole body has decoded.
        const auto* body = reinterpret_cast<const std::uint8_t*>(call.cred.body.data());
        xdr::Reader cred_in(std::span(body, call.cred.body.size()));
        auth_unix credential = wire::decode_auth_unix(cred_in);
        QL_CHECK(cred_in.status());
        context.auth = std::move(credential);
    }
    if (!admitted(call, context.auth.uid, context.expected_uid)) {
        auth_error(out, xid, auth_stat::AUTH_REJECTEDCRED);
        return Outcome::Replied;
    }
    if (call.rpcvers != 2) {
        rpc_mismatch(out, xid);
        return Outcome::Replied;
    }
    TransactionTracker& tracker = *context.transaction_tracker;
    // Denied and mismatched calls returned above, so they never enter the tracker.
    if (tracker.is_retransmission(xid, context.client_hash)) return Outcome::Dropped;
    const std::size_t reply_start = reply.size();
    const Result<void> handled = run_program(xid, call, in, out, context);
    // Failed calls are marked too: the tracker expires only processed entries, and an unmarked one
    // would stay for good.
    tracker.mark_processed(xid, context.client_hash);
    if (!handled) {
        // Cuts off what the handler wrote before failing, but keeps bytes that were in the buffer
        // before this call.
        reply.resize(reply_start);
        context.reply_tail.clear();
        return fail(handled.error());
    }
    return Outcome::Replied;
}

}  // namespace quenlatch_nfs::rpc
