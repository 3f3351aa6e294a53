/*
 * Dispatches NFS calls by procedure number through a constant table. handle_nfs first rejects
 * versions other than 3, then finds the procedure and hands it an NfsCall that bundles the reader,
 * writer, context and file system. The procedure decodes its own arguments and writes the reply,
 * and its result is returned unchanged.
 */
#include <array>

#include "nfs-server/programs/nfs_call.hpp"
#include "nfs-server/programs/programs.hpp"

namespace quenlatch_nfs::programs {

namespace {

Result<void> nfsproc3_null(NfsCall& call) {
    rpc::accepted(call.out, call.xid);
    return {};
}

// By procedure number; MKNOD (11) has none and is answered PROC_UNAVAIL.
constexpr std::array<Procedure, 22> kProcedures = {
    nfsproc3_null,    nfsproc3_getattr, nfsproc3_setattr,  nfsproc3_lookup,     nfsproc3_access, nfsproc3_readlink,
    nfsproc3_read,    nfsproc3_write,   nfsproc3_create,   nfsproc3_mkdir,      nfsproc3_symlink, nullptr,
    nfsproc3_remove,  nfsproc3_remove,  nfsproc3_rename,   nfsproc3_link,       nfsproc3_readdir, nfsproc3_readdirplus,
    nfsproc3_fsstat,  nfsproc3_fsinfo,  nfsproc3_pathconf, nfsproc3_commit,
};

}  // namespace

Result<void> handle_nfs(std::uint32_t xid, const call_body& body, xdr::Reader& in, xdr::Writer& out,
                        rpc::RPCContext& context) {
    if (body.vers != 3) {
        rpc::prog_mismatch(out, xid, 3, 3);
        return {};
    }
    // The bound check comes before the indexing: COMMIT is 21, so 22 and above become nullptr, the
    // same as the empty slot 11.
    const Procedure procedure = body.proc < kProcedures.size() ? kProcedures[body.proc] : nullptr;
    if (procedure == nullptr) {
        rpc::accepted(out, xid, rpc::accept_stat::PROC_UNAVAIL);
        return {};
    }
    // NfsCall holds references, so it must not outlive this call; context.vfs must be set.
    NfsCall call{xid, in, out, context, *context.vfs};
    return procedure(call);
}

}  // namespace quenlatch_nfs::programs
