// WRITE, CREATE, MKDIR, SYMLINK, REMOVE and RMDIR, RENAME and LINK.

#include <algorithm>
#include <span>

#include "nfs-server/programs/nfs_call.hpp"
#include "nfs-server/wire/records.hpp"

namespace quenlatch_nfs::programs {

namespace {

// Zero words that stand for an empty wcc_data: no before attributes and no after attributes.
constexpr int kEmptyWcc = 2;
// UNCHECKED has no branch of its own in CREATE: it is the path left when neither of the others
// applies.
enum class createmode3 : std::uint32_t { UNCHECKED = 0, GUARDED = 1, EXCLUSIVE = 2 };
// A request may name any of the three, but WRITE replies only with UNSTABLE or FILE_SYNC.
enum class stable_how : std::uint32_t { UNSTABLE = 0, DATA_SYNC = 1, FILE_SYNC = 2 };

// A directory whose contents the call changes: its id and its attributes
// before the change, which the reply's wcc_data carries.
struct ChangedDir {
    std::uint64_t id;
    wcc_attr before;
};

// Resolves the handle and fetches the required before attributes; on failure
// the reply is written with `absent_words` zero words after the status.
std::optional<ChangedDir> changed_dir(NfsCall& call, const nfs_fh3& handle, int absent_words) {
    const auto id = call.resolve(handle, absent_words);
    if (!id) return std::nullopt;
    // Unlike optional_before, a failure here stops the call, and it does so before the directory
    // has been touched.
    const auto attributes = call.fs.getattr(*id);
    if (!attributes) {
        call.reply_absent(attributes.error(), absent_words);
        return std::nullopt;
    }
    return ChangedDir{*id, before_of(*attributes)};
}

// Fetches the after attributes at the moment it is called, so the operation itself must already
// have run.
void encode_dir_wcc(NfsCall& call, const ChangedDir& dir) {
    wire::encode_wcc_data(call.out, dir.before, call.optional_attributes(dir.id));
}

// The reply of CREATE, MKDIR and SYMLINK.
void reply_created(NfsCall& call, const ChangedDir& dir, const NfsResult<std::uint64_t>& id,
                   const std::optional<fattr3>& attributes) {
    // Fetched for failures as well, because the directory's wcc_data ends both forms of the reply.
    // The handle and the new object's attributes are sent only on success.
    const auto after = call.optional_attributes(dir.id);
    call.reply(id ? nfsstat3::NFS3_OK : id.error());
    if (id) {
        wire::encode_post_op_fh3(call.out, call.fs.id_to_fh(*id));
        wire::encode_post_op_attr(call.out, attributes);
    }
    wire::encode_wcc_data(call.out, dir.before, after);
}

// Unpacks a result that carries id and attributes together and forwards to the overload above; an
// error is wrapped again as a failed id, with no attributes.
void reply_created(NfsCall& call, const ChangedDir& dir, const NfsResult<Created>& created) {
    if (!created) return reply_created(call, dir, nfs_fail(created.error()), std::nullopt);
    reply_created(call, dir, created->id, created->attributes);
}

}  // namespace

Result<void> nfsproc3_write(NfsCall& call) {
    if (call.refused_read_only(kEmptyWcc)) return {};
    const nfs_fh3 handle = call.in.opaque();
    const std::uint64_t offset = call.in.u64();
    const std::uint32_t count = call.in.u32();
    const std::uint32_t stable = call.in.u32();
    // A span into the call's input, not a copy, so the request bytes must stay in place until
    // write_stable returns.
    const std::span<const std::uint8_t> data = call.in.opaque_view();
    QL_CHECK(call.in.status());
    // The count and the length of the data are sent separately and must agree. A mismatch is
    // answered at the RPC level, so no NFS status follows.
    if (data.size() != count) {
        rpc::accepted(call.out, call.xid, rpc::accept_stat::GARBAGE_ARGS);
        return {};
    }
    const auto id = call.resolve(handle, kEmptyWcc);
    if (!id) return {};
    const auto before = call.optional_before(*id);
    // A short write of what FSINFO advertises; the client sends the rest again.
    const std::size_t length = std::min<std::size_t>(count, kMaxTransfer);
    // Every value except UNSTABLE asks for a stable write, so DATA_SYNC gets the stronger
    // treatment of FILE_SYNC.
    const auto written =
        call.fs.write_stable(*id, offset, data.first(length), stable != static_cast<std::uint32_t>(stable_how::UNSTABLE));
    if (!written) {
        call.reply_absent(written.error(), kEmptyWcc);
        return {};
    }
    call.reply(nfsstat3::NFS3_OK);
    wire::encode_wcc_data(call.out, before, written->attributes);
    // Reports the clamped length, not the requested one; this is how the client learns that some
    // data remains to be sent.
    call.out.u32(static_cast<std::uint32_t>(length));
    // Reflects what the file system says it achieved, which can differ from what was asked. After
    // UNSTABLE the client has to follow up with COMMIT.
    call.out.u32(static_cast<std::uint32_t>(written->stable ? stable_how::FILE_SYNC : stable_how::UNSTABLE));
    call.out.fixed(call.fs.serverid());
    return {};
}

// Decodes in two stages because what follows the mode depends on it: a verifier for EXCLUSIVE,
// attributes for the other modes. changed_dir writes to the reply only when it fails, so a
// decoding error in the second stage still leaves the output untouched.
Result<void> nfsproc3_create(NfsCall& call) {
    if (call.refused_read_only(kEmptyWcc)) return {};
    const nfs_fh3 handle = call.in.opaque();
    const std::string name = call.in.opaque();
    const auto mode = static_cast<createmode3>(call.in.enumeration(3, "createmode3"));
    QL_CHECK(call.in.status());
    const auto dir = changed_dir(call, handle, kEmptyWcc);
    if (!dir) return {};
    const UnixCred caller = call.context.auth.cred();
    if (mode == createmode3::EXCLUSIVE) {
        const Verifier verifier = call.in.fixed8();
        QL_CHECK(call.in.status());
        const auto id = call.fs.create_exclusive_with_cred(dir->id, name, verifier, caller);
        // The exclusive call yields only an id, so the attributes are fetched separately, and
        // their absence does not fail the creation.
        reply_created(call, *dir, id, id ? call.optional_attributes(*id) : std::nullopt);
        return {};
    }
    const sattr3 attributes = wire::decode_sattr3(call.in);
    QL_CHECK(call.in.status());
    // Only a lookup that succeeds refuses the call; any lookup error goes on to the creation.
    // UNCHECKED skips this test and leaves an existing name to the file system.
    if (mode == createmode3::GUARDED && call.fs.lookup(dir->id, name)) {
        call.reply(nfsstat3::NFS3ERR_EXIST);
        encode_dir_wcc(call, *dir);
        return {};
    }
    reply_created(call, *dir, call.fs.create_with_cred(dir->id, name, attributes, caller));
    return {};
}

Result<void> nfsproc3_mkdir(NfsCall& call) {
    if (call.refused_read_only(kEmptyWcc)) return {};
    const nfs_fh3 handle = call.in.opaque();
    const std::string name = call.in.opaque();
    // The result is dropped, but the read must stay: it moves past the field and lets the status
    // check catch malformed attributes.
    wire::decode_sattr3(call.in);  // the new directory's mode and owner are the file system's choice
    QL_CHECK(call.in.status());
    const auto dir = changed_dir(call, handle, kEmptyWcc);
    if (!dir) return {};
    reply_created(call, *dir, call.fs.mkdir_with_cred(dir->id, name, call.context.auth.cred()));
    return {};
}

Result<void> nfsproc3_symlink(NfsCall& call) {
    if (call.refused_read_only(kEmptyWcc)) return {};
    const nfs_fh3 handle = call.in.opaque();
    const std::string name = call.in.opaque();
    // The attributes come before the target path on the wire, so this order matters.
    const sattr3 attributes = wire::decode_sattr3(call.in);
    const std::string target = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto dir = changed_dir(call, handle, kEmptyWcc);
    if (!dir) return {};
    reply_created(call, *dir, call.fs.symlink(dir->id, name, target, attributes));
    return {};
}

// Handles both REMOVE and RMDIR, whose arguments and replies have the same layout. It does not
// tell files from directories; that is left to the file system.
Result<void> nfsproc3_remove(NfsCall& call) {
    if (call.refused_read_only(kEmptyWcc)) return {};
    const nfs_fh3 handle = call.in.opaque();
    const std::string name = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto dir = changed_dir(call, handle, kEmptyWcc);
    if (!dir) return {};
    const auto removed = call.fs.remove(dir->id, name);
    // Taken whether or not the removal worked, since the reply carries the directory's wcc_data in
    // both cases.
    const auto after = call.optional_attributes(dir->id);
    call.reply(removed ? nfsstat3::NFS3_OK : removed.error());
    wire::encode_wcc_data(call.out, dir->before, after);
    return {};
}

Result<void> nfsproc3_rename(NfsCall& call) {
    // Two directories with two zero words each.
    constexpr int kTwoEmptyWcc = 4;
    if (call.refused_read_only(kTwoEmptyWcc)) return {};
    const nfs_fh3 from_handle = call.in.opaque();
    const std::string from_name = call.in.opaque();
    const nfs_fh3 to_handle = call.in.opaque();
    const std::string to_name = call.in.opaque();
    QL_CHECK(call.in.status());
    // Both handles are checked before either directory's attributes are fetched.
    if (!call.resolve(from_handle, kTwoEmptyWcc) || !call.resolve(to_handle, kTwoEmptyWcc)) return {};
    // Resolves the handle a second time, now to capture the before attributes. Both directories
    // must be captured ahead of the rename, or the reply would show the changed state as the old
    // one.
    const auto from_dir = changed_dir(call, from_handle, kTwoEmptyWcc);
    if (!from_dir) return {};
    const auto to_dir = changed_dir(call, to_handle, kTwoEmptyWcc);
    if (!to_dir) return {};
    const auto renamed = call.fs.rename(from_dir->id, from_name, to_dir->id, to_name);
    // Both fetches follow the rename, so a move within one directory reports the finished state in
    // both halves of the reply.
    const auto from_after = call.optional_attributes(from_dir->id);
    const auto to_after = call.optional_attributes(to_dir->id);
    call.reply(renamed ? nfsstat3::NFS3_OK : renamed.error());
    wire::encode_wcc_data(call.out, from_dir->before, from_after);
    wire::encode_wcc_data(call.out, to_dir->before, to_after);
    return {};
}

Result<void> nfsproc3_link(NfsCall& call) {
    // One zero word for the file's attributes and two for the directory's wcc_data.
    constexpr int kAbsentBody = 3;  // file_attributes, linkdir_wcc
    if (call.refused_read_only(kAbsentBody)) return {};
    const nfs_fh3 file_handle = call.in.opaque();
    const nfs_fh3 dir_handle = call.in.opaque();
    const std::string name = call.in.opaque();
    QL_CHECK(call.in.status());
    // The file needs only its id; the directory is the one that changes, so only it has its before
    // attributes captured.
    const auto file = call.resolve(file_handle, kAbsentBody);
    if (!file) return {};
    const auto dir = changed_dir(call, dir_handle, kAbsentBody);
    if (!dir) return {};
    const auto linked = call.fs.link(*file, dir->id, name);
    const auto after = call.optional_attributes(dir->id);
    call.reply(linked ? nfsstat3::NFS3_OK : linked.error());
    // A successful link returns the file's attributes itself, which saves a second fetch; on
    // failure the field is sent as absent.
    wire::encode_post_op_attr(call.out, linked ? std::optional<fattr3>(*linked) : std::nullopt);
    wire::encode_wcc_data(call.out, dir->before, after);
    return {};
}

}  // namespace quenlatch_nfs::programs
