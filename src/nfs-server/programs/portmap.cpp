#include "nfs-server/programs/programs.hpp"
#include "nfs-server/rpc/replies.hpp"

namespace quenlatch_nfs::programs {

Result<void> handle_portmap(std::uint32_t xid, const call_body& call, xdr::Reader& in, xdr::Writer& out,
                            std::uint16_t local_port) {
    constexpr std::uint32_t kNull = 0, kGetport = 3;
    if (call.vers != 2) {
        rpc::prog_mismatch(out, xid, 2, 2);
        return {};
    }
    if (call.proc == kNull) {
        rpc::accepted(out, xid);
        return {};
    }
    if (call.proc != kGetport) {
        rpc::accepted(out, xid, rpc::accept_stat::PROC_UNAVAIL);
        return {};
    }
    // prog, vers, prot, port: read only to complete the decoding, since every
    // program lives on this one port.
    for (int field = 0; field < 4; ++field) in.u32();
    QL_CHECK(in.status());
    rpc::accepted(out, xid);
    out.u32(local_port);
    return {};
}

}  // namespace quenlatch_nfs::programs
