// GETATTR, SETATTR, LOOKUP, ACCESS, READLINK and READ.

#include <algorithm>

#include "nfs-server/programs/nfs_call.hpp"
#include "nfs-server/wire/records.hpp"

namespace quenlatch_nfs::programs {

// A failed GETATTR reply is the status alone, which is why resolve is given zero absent words.
Result<void> nfsproc3_getattr(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 0);
    if (!id) return {};
    const auto attributes = call.fs.getattr(*id);
    if (!attributes) {
        call.reply(attributes.error());
        return {};
    }
    call.reply(nfsstat3::NFS3_OK);
    wire::encode(call.out, *attributes);
    return {};
}

Result<void> nfsproc3_setattr(NfsCall& call) {
    // An absent wcc_data is two zero words, one for the missing before attributes and one for the
    // missing after attributes.
    constexpr int kEmptyWcc = 2;
    // Comes before decoding, so a read-only file system answers NFS3ERR_ROFS even when the
    // arguments are malformed.
    if (call.refused_read_only(kEmptyWcc)) return {};
    const nfs_fh3 handle = call.in.opaque();
    const sattr3 changes = wire::decode_sattr3(call.in);
    const bool check = call.in.boolean();
    // The time is on the wire only when the flag is true; reading it regardless would consume
    // bytes that are not there.
    const nfstime3 obj_ctime = check ? wire::decode_nfstime3(call.in) : nfstime3{};
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, kEmptyWcc);
    if (!id) return {};
    // Required here, not optional, because the guard below compares against this ctime.
    const auto before = call.fs.getattr(*id);
    if (!before) {
        call.reply_absent(before.error(), kEmptyWcc);
        return {};
    }
    // The client's guard: if the ctime moved since the client last saw the file, the change is
    // refused and nothing is modified.
    if (check && obj_ctime != before->ctime) {
        call.reply_absent(nfsstat3::NFS3ERR_NOT_SYNC, kEmptyWcc);
        return {};
    }
    const auto after = call.fs.setattr(*id, changes);
    if (!after) {
        call.reply_absent(after.error(), kEmptyWcc);
        return {};
    }
    call.reply(nfsstat3::NFS3_OK);
    wire::encode_wcc_data(call.out, before_of(*before), *after);
    return {};
}

Result<void> nfsproc3_lookup(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    const std::string name = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto dir = call.resolve(handle, 1);
    if (!dir) return {};
    // Fetched ahead of the lookup because both the failure and the success reply carry the
    // directory's attributes.
    const auto dir_attributes = call.optional_attributes(*dir);
    const auto id = call.fs.lookup(*dir, name);
    if (!id) {
        call.reply(id.error());
        wire::encode_post_op_attr(call.out, dir_attributes);
        return {};
    }
    const auto attributes = call.optional_attributes(*id);
    call.reply(nfsstat3::NFS3_OK);
    // Wire order is the handle, the found object's attributes, then the directory's; the last two
    // have the same type, so swapping them would go unnoticed by the compiler.
    call.out.opaque(call.fs.id_to_fh(*id));
    wire::encode_post_op_attr(call.out, attributes);
    wire::encode_post_op_attr(call.out, dir_attributes);
    return {};
}

// The answer depends on the file system's capability, not on the file's mode bits. A request of
// 0x1F comes back as 0x03 when read-only and as 0x1F otherwise.
Result<void> nfsproc3_access(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    const std::uint32_t requested = call.in.u32();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 1);
    if (!id) return {};
    const auto attributes = call.optional_attributes(*id);
    constexpr std::uint32_t kReadAndLookup = 0x3;
    call.reply(nfsstat3::NFS3_OK);
    wire::encode_post_op_attr(call.out, attributes);
    call.out.u32(call.read_only() ? requested & kReadAndLookup : requested);
    return {};
}

Result<void> nfsproc3_readlink(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 1);
    if (!id) return {};
    // A failure here ends the call, unlike in LOOKUP or READ, where missing attributes are merely
    // left out.
    const auto attributes = call.fs.getattr(*id);
    if (!attributes) {
        call.reply_absent(attributes.error(), 1);
        return {};
    }
    const auto target = call.fs.readlink(*id);
    // Success and failure share the status and attributes; only success adds the target path.
    call.reply(target ? nfsstat3::NFS3_OK : target.error());
    wire::encode_post_op_attr(call.out, *attributes);
    if (target) call.out.opaque(*target);
    return {};
}

Result<void> nfsproc3_read(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    const std::uint64_t offset = call.in.u64();
    const std::uint32_t count = call.in.u32();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 1);
    if (!id) return {};
    const auto attributes = call.optional_attributes(*id);
    // Never more than FSINFO advertises, whatever the client asks.
    // The data goes straight into the reply's tail; never more than FSINFO
    // advertises, whatever the client asks.
    std::string& data = call.context.reply_tail;
    // The count is clamped before the file system sees it, and the result is the end-of-file flag
    // or an error.
    const auto eof = call.fs.read(*id, offset, std::min(count, kMaxTransfer), data);
    call.reply(eof ? nfsstat3::NFS3_OK : eof.error());
    wire::encode_post_op_attr(call.out, attributes);
    if (!eof) {
        // The tail goes out after the written reply, so leftover bytes would corrupt the failure
        // answer.
        data.clear();
        return {};
    }
    // Measured before the padding is added, since the length on the wire excludes it.
    const auto size = static_cast<std::uint32_t>(data.size());
    call.out.u32(size);
    call.out.boolean(*eof);
    call.out.u32(size);  // the opaque's length; its bytes and padding follow as the tail
    // XDR rounds opaque data up to a multiple of 4: 5 bytes of data gain 3 zero bytes, and 8 gain
    // none.
    data.append(xdr::padded(size) - size, '\0');
    return {};
}

}  // namespace quenlatch_nfs::programs
