#pragma once

// What every NFSv3 procedure shares: the call it answers, the reply framing
// and the attribute fetches of RFC 1813 replies.

#include <cstdint>
#include <optional>

#include "nfs-server/file_system.hpp"
#include "nfs-server/rpc/context.hpp"
#include "nfs-server/rpc/replies.hpp"
#include "nfs-server/xdr/xdr.hpp"

namespace quenlatch_nfs::programs {

using quenlatch_protocol::Result;

struct NfsCall {
    std::uint32_t xid;
    xdr::Reader& in;
    xdr::Writer& out;
    rpc::RPCContext& context;
    NFSFileSystem& fs;

    // The accepted-reply header and the status word.
    void reply(nfsstat3 status) {
        rpc::accepted(out, xid);
        out.u32(static_cast<std::uint32_t>(status));
    }
    // A failure whose attributes are all absent is answered with this many zero words.
    void reply_absent(nfsstat3 status, int absent_words) {
        reply(status);
        for (int i = 0; i < absent_words; ++i) out.u32(0);
    }
    // The handle's file id; when the handle is refused, the reply is written
    // with `absent_words` zero words after the status.
    std::optional<std::uint64_t> resolve(const nfs_fh3& handle, int absent_words) {
        const auto id = fs.fh_to_id(handle);
        if (!id) {
            reply_absent(id.error(), absent_words);
            return std::nullopt;
        }
        return *id;
    }
    // The write-capability test of the procedures that change the file
    // system, made before any argument is decoded.
    bool refused_read_only(int absent_words) {
        if (fs.capabilities() != Capabilities::ReadOnly) return false;
        reply_absent(nfsstat3::NFS3ERR_ROFS, absent_words);
        return true;
    }
    // An attribute fetch whose failure only leaves the attributes absent.
    std::optional<fattr3> optional_attributes(std::uint64_t id) {
        auto attributes = fs.getattr(id);
        if (!attributes) return std::nullopt;
        return *attributes;
    }
    std::optional<wcc_attr> optional_before(std::uint64_t id) {
        auto attributes = optional_attributes(id);
        if (!attributes) return std::nullopt;
        return before_of(*attributes);
    }
    bool read_only() const { return fs.capabilities() == Capabilities::ReadOnly; }
};

using Procedure = Result<void> (*)(NfsCall&);

// Procedures by group; each decodes its own arguments.
Result<void> nfsproc3_getattr(NfsCall& call);
Result<void> nfsproc3_setattr(NfsCall& call);
Result<void> nfsproc3_lookup(NfsCall& call);
Result<void> nfsproc3_access(NfsCall& call);
Result<void> nfsproc3_readlink(NfsCall& call);
Result<void> nfsproc3_read(NfsCall& call);
Result<void> nfsproc3_write(NfsCall& call);
Result<void> nfsproc3_create(NfsCall& call);
Result<void> nfsproc3_mkdir(NfsCall& call);
Result<void> nfsproc3_symlink(NfsCall& call);
Result<void> nfsproc3_remove(NfsCall& call);
Result<void> nfsproc3_rename(NfsCall& call);
Result<void> nfsproc3_link(NfsCall& call);
Result<void> nfsproc3_readdir(NfsCall& call);
Result<void> nfsproc3_readdirplus(NfsCall& call);
Result<void> nfsproc3_fsstat(NfsCall& call);
Result<void> nfsproc3_fsinfo(NfsCall& call);
Result<void> nfsproc3_pathconf(NfsCall& call);
Result<void> nfsproc3_commit(NfsCall& call);

}  // namespace quenlatch_nfs::programs
