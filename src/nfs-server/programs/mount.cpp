/*
 * Turns a MOUNT request into an RPC reply, chiefly by mapping a path under the export to a file
 * handle. handle_mount picks the answer by procedure number and passes MNT to mnt, which checks
 * the export prefix, normalises the rest with lookup_path and asks the file system for an id.
 * Arguments are decoded and checked before the reply is begun, so a decoding failure leaves the
 * output untouched.
 */
#include <string>
#include <string_view>

#include "nfs-server/programs/programs.hpp"
#include "nfs-server/rpc/replies.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_nfs::programs {

namespace {

constexpr std::uint32_t kMnt3Ok = 0;
constexpr std::uint32_t kMnt3ErrNoent = 2;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The path below the export, as the file system's walk takes it.
std::string lookup_path(std::string_view rest) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    // An empty rest yields "/", the export's root, and "//a/b/" yields "/a/b".
    return "/" + std::string(rest);
}

Result<void> mnt(std::uint32_t xid, xdr::Reader& in, xdr::Writer& out, rpc::RPCContext& context) {
    std::string path = in.opaque();
    QL_CHECK(in.status());
    if (!quenlatch_protocol::utf8::is_valid(path)) path.clear();
    // A missing path is a MOUNT status inside an accepted reply, so the header is the same for
    // every outcome below.
    rpc::accepted(out, xid);
    if (!path.starts_with(context.export_name)) {
        out.u32(kMnt3ErrNoent);
        return {};
    }
    const auto id = context.vfs->path_to_id(lookup_path(std::string_view(path).substr(context.export_name.size())));
    if (!id) {
        out.u32(kMnt3ErrNoent);
        return {};
    }
    out.u32(kMnt3Ok);
    out.opaque(context.vfs->id_to_fh(*id));
    out.u32(2);  // auth_flavors: AUTH_NULL, AUTH_UNIX
    out.u32(0);
    out.u32(1);
    return {};
}

}  // namespace

Result<void> handle_mount(std::uint32_t xid, const call_body& call, xdr::Reader& in, xdr::Writer& out,
                          rpc::RPCContext& context) {
    enum : std::uint32_t { kNull = 0, kMnt = 1, kDump = 2, kUmnt = 3, kUmntAll = 4, kExport = 5 };
    switch (call.proc) {
    case kNull:
    case kUmntAll:
        rpc::accepted(out, xid);
        return {};
    case kMnt:
        return mnt(xid, in, out, context);
    case kUmnt:
        // The path is read only so that malformed arguments are caught; no mount table is updated.
        in.opaque();
        QL_CHECK(in.status());
        rpc::accepted(out, xid);
        return {};
    case kExport:
        rpc::accepted(out, xid);
        out.boolean(true);
        out.opaque(context.export_name);
        out.boolean(false);  // no groups
        out.boolean(false);  // no further entry
        return {};
    // DUMP has no case of its own and ends here.
    default:
        rpc::accepted(out, xid, rpc::accept_stat::PROC_UNAVAIL);
        return {};
    }
}

}  // namespace quenlatch_nfs::programs
