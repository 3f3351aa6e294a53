#pragma once

// The RPC reply headers (RFC 5531) the server writes. Every accepted reply
// carries an AUTH_NULL verifier with an empty body.

#include <cstdint>

#include "nfs-server/xdr/xdr.hpp"

namespace quenlatch_nfs::rpc {

// The message type of a reply.
inline constexpr std::uint32_t kReply = 1;

enum class accept_stat : std::uint32_t { SUCCESS = 0, PROG_UNAVAIL = 1, PROG_MISMATCH = 2, PROC_UNAVAIL = 3, GARBAGE_ARGS = 4 };
enum class auth_stat : std::uint32_t { AUTH_BADCRED = 1, AUTH_REJECTEDCRED = 2 };

inline constexpr std::uint32_t kPortmapProgram = 100000;
inline constexpr std::uint32_t kNfsProgram = 100003;
inline constexpr std::uint32_t kMountProgram = 100005;

// xid, REPLY, MSG_ACCEPTED, verifier, accept_stat: what follows is the arm.
void accepted(xdr::Writer& out, std::uint32_t xid, accept_stat status = accept_stat::SUCCESS);
void prog_mismatch(xdr::Writer& out, std::uint32_t xid, std::uint32_t low, std::uint32_t high);
// MSG_DENIED with RPC_MISMATCH 2..2.
void rpc_mismatch(xdr::Writer& out, std::uint32_t xid);
// MSG_DENIED with AUTH_ERROR.
void auth_error(xdr::Writer& out, std::uint32_t xid, auth_stat status);

}  // namespace quenlatch_nfs::rpc
